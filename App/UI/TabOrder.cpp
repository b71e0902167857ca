#include "TabOrder.h"

#include <QLayout>
#include <QList>
#include <QWidget>

namespace {

void laidOut(const QLayout &layout, QList<QWidget *> &out)
{
    for (int i = 0; i < layout.count(); ++i) {
        QLayoutItem *item = layout.itemAt(i);
        if (QWidget *widget = item->widget())
            out.append(widget);
        else if (const QLayout *inner = item->layout())
            laidOut(*inner, out);
    }
}

// The child widgets of `parent` in the order its layout shows them, then the others.
QList<QWidget *> childrenInOrder(const QWidget &parent)
{
    QList<QWidget *> result;
    if (const QLayout *layout = parent.layout())
        laidOut(*layout, result);
    for (QWidget *child : parent.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!result.contains(child))
            result.append(child);
    }
    return result;
}

void collect(QWidget &widget, QList<QWidget *> &out)
{
    // A widget with a proxy hands the focus on; the proxy is collected where it lies.
    if ((widget.focusPolicy() & Qt::TabFocus) && !widget.focusProxy())
        out.append(&widget);
    for (QWidget *child : childrenInOrder(widget)) {
        if (!child->isWindow())
            collect(*child, out);
    }
}

} // namespace

namespace TabOrder {

void followLayouts(QWidget &root)
{
    QList<QWidget *> chain;
    for (QWidget *child : childrenInOrder(root)) {
        if (!child->isWindow())
            collect(*child, chain);
    }
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

} // namespace TabOrder
