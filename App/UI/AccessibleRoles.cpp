#include "AccessibleRoles.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace {

// The dynamic properties that hold the role a button reads as, whether a widget reads as off
// screen when clipped away, and the viewport of an area that shows clipped widgets.
constexpr char kRoleProperty[] = "quillmereAccessibleRole";
constexpr char kClippedProperty[] = "quillmereAccessibleClipped";
constexpr char kViewportProperty[] = "quillmereAccessibleViewport";
// Whether a button owns a popup, and whether a widget is a popup with an owner.
constexpr char kOwnsPopupProperty[] = "quillmereAccessibleOwnsPopup";
constexpr char kPopupProperty[] = "quillmereAccessiblePopup";

// Held by a popup: the button it belongs to in the accessible tree.
class PopupOwner : public QObject {
public:
    static constexpr char kName[] = "quillmereAccessiblePopupOwner";

    PopupOwner(QWidget &popup, QAbstractButton &owner)
        : QObject(&popup)
        , m_owner(&owner)
    {
        setObjectName(QLatin1StringView(kName));
    }

    [[nodiscard]] QAbstractButton *owner() const { return m_owner; }

private:
    QPointer<QAbstractButton> m_owner;
};

QAbstractButton *ownerOf(const QWidget &popup)
{
    const auto *link = popup.findChild<PopupOwner *>(QLatin1StringView(PopupOwner::kName),
                                                     Qt::FindDirectChildrenOnly);
    return link ? link->owner() : nullptr;
}

QWidget *shownPopupOf(const QAbstractButton &owner)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto found = std::ranges::find_if(windows, [&owner](const QWidget *window) {
        return window->isVisible() && ownerOf(*window) == &owner;
    });
    return found == windows.end() ? nullptr : *found;
}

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

    // The popup the button owns, while it is shown, follows the button's own children.
    [[nodiscard]] int childCount() const override
    {
        return QAccessibleWidget::childCount() + (shownPopup() ? 1 : 0);
    }

    [[nodiscard]] QAccessibleInterface *child(int index) const override
    {
        QWidget *const popup = shownPopup();
        if (popup && index == QAccessibleWidget::childCount())
            return QAccessible::queryAccessibleInterface(popup);
        return QAccessibleWidget::child(index);
    }

    [[nodiscard]] int indexOfChild(const QAccessibleInterface *child) const override
    {
        QWidget *const popup = shownPopup();
        if (popup && child && child->object() == popup)
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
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
    [[nodiscard]] QWidget *shownPopup() const
    {
        return button()->property(kOwnsPopupProperty).toBool() ? shownPopupOf(*button()) : nullptr;
    }
};

// A popup window whose parent in the accessible tree is the button that owns it.
class PopupWidget : public QAccessibleWidget {
public:
    explicit PopupWidget(QWidget *popup)
        : QAccessibleWidget(popup)
    {}

    [[nodiscard]] QAccessibleInterface *parent() const override
    {
        if (QAbstractButton *owner = ownerOf(*widget()))
            return QAccessible::queryAccessibleInterface(owner);
        return QAccessibleWidget::parent();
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
    if (widget->property(kPopupProperty).toBool())
        return new PopupWidget(widget);
    const QVariant role = widget->property(kRoleProperty);
    const bool clipped = widget->property(kClippedProperty).toBool();
    const bool ownsPopup = widget->property(kOwnsPopupProperty).toBool();
    if (!role.isValid() && !clipped && !ownsPopup)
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

void setPopup(QAbstractButton &owner, QWidget &popup)
{
    new PopupOwner(popup, owner);
    mark(popup, kPopupProperty, true);
    mark(owner, kOwnsPopupProperty, true);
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
