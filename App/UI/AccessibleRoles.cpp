#include "AccessibleRoles.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace {

// The dynamic properties that hold the role a button reads as, whether a widget reads as off
// screen when clipped away, and the viewport of an area that shows clipped widgets.
constexpr char kRoleProperty[] = "quillmereAccessibleRole";
constexpr char kClippedProperty[] = "quillmereAccessibleClipped";
constexpr char kViewportProperty[] = "quillmereAccessibleViewport";

void addClipping(QAccessible::State &state, const QWidget &widget)
{
    if (widget.property(kClippedProperty).toBool() && AccessibleRoles::isClippedAway(widget))
        state.offscreen = true;
}

class RoleButton : public QAccessibleWidget {
public:
    RoleButton(QAbstractButton *button, QAccessible::Role role)
        : QAccessibleWidget(button, role)
    {}

    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        QString result = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && result.isEmpty())
            result = button()->text();
        return result;
    }

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State result = QAccessibleWidget::state();
        if (role() == QAccessible::RadioButton) {
            result.checkable = true;
            result.checked = button()->isChecked();
            result.selectable = true;
            result.selected = button()->isChecked();
        }
        addClipping(result, *button());
        return result;
    }

    [[nodiscard]] QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction()) {
            if (button()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    [[nodiscard]] QAbstractButton *button() const
    {
        return static_cast<QAbstractButton *>(widget());
    }
};

class ClippedWidget : public QAccessibleWidget {
public:
    explicit ClippedWidget(QWidget *widget)
        : QAccessibleWidget(widget)
    {}

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State result = QAccessibleWidget::state();
        addClipping(result, *widget());
        return result;
    }
};

QAccessibleInterface *makeInterface(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    const QVariant role = widget->property(kRoleProperty);
    const bool clipped = widget->property(kClippedProperty).toBool();
    if (!role.isValid() && !clipped)
        return nullptr;
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        return new RoleButton(button, role.isValid() ? static_cast<QAccessible::Role>(role.toInt())
                                                     : QAccessible::Button);
    }
    return new ClippedWidget(widget);
}

// Sets one of the properties the factory reads on `widget`.
void mark(QWidget &widget, const char *property, const QVariant &value)
{
    // Factories are asked before Qt's own, for every class of the object in turn.
    static const bool installed = [] {
        QAccessible::installFactory(&makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
    widget.setProperty(property, value);
    // Qt keeps one interface per object; one made before (a change of text is announced
    // through it) is dropped so that the next query reads the new one.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(&widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace

namespace AccessibleRoles {

void setLink(QAbstractButton &button)
{
    mark(button, kRoleProperty, static_cast<int>(QAccessible::Link));
}

void setChoice(QAbstractButton &button)
{
    mark(button, kRoleProperty, static_cast<int>(QAccessible::RadioButton));
}

void setClipped(QWidget &widget)
{
    mark(widget, kClippedProperty, true);
}

void setViewport(QWidget &area, const QRect &viewport)
{
    area.setProperty(kViewportProperty, viewport);
}

bool isClippedAway(const QWidget &widget)
{
    // The widget's rectangle, cut to each parent's in turn (and to its viewport, if any).
    QRect shown = widget.rect();
    for (const QWidget *at = &widget; !shown.isEmpty(); at = at->parentWidget()) {
        const QVariant viewport = at->property(kViewportProperty);
        if (viewport.isValid())
            shown &= viewport.toRect();
        if (at->isWindow() || !at->parentWidget())
            break;
        shown.translate(at->pos());
        shown &= at->parentWidget()->rect();
    }
    return shown.isEmpty();
}

void tellFocus(QWidget &view, QAccessibleInterface &item, bool viewTakingFocus)
{
    if (!QAccessible::isActive())
        return;
    if (!viewTakingFocus) {
        QAccessibleEvent focus(&item, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
        return;
    }
    // The item may be gone by then (a reload, a page turned): it is found again by its id.
    const QAccessible::Id id = QAccessible::uniqueId(&item);
    QTimer::singleShot(0, &view, [view = QPointer<QWidget>(&view), id] {
        QAccessibleInterface *const later = QAccessible::accessibleInterface(id);
        if (!later || !later->isValid() || !view || !view->hasFocus())
            return;
        QAccessibleEvent focus(later, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    });
}

} // namespace AccessibleRoles
