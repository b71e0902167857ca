#include "AccessibleRoles.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QVariant>

namespace {

// The dynamic property that holds the role a button reads as.
constexpr char kRoleProperty[] = "quillmereAccessibleRole";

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

QAccessibleInterface *makeInterface(const QString &, QObject *object)
{
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (!button)
        return nullptr;
    const QVariant role = button->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new RoleButton(button, static_cast<QAccessible::Role>(role.toInt()));
}

void setRole(QAbstractButton &button, QAccessible::Role role)
{
    // Factories are asked before Qt's own, for every class of the object in turn.
    static const bool installed = [] {
        QAccessible::installFactory(&makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
    button.setProperty(kRoleProperty, static_cast<int>(role));
    // Qt keeps one interface per object; one made before (a change of text is announced
    // through it) is dropped so that the next query reads the role.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(&button))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace

namespace AccessibleRoles {

void setLink(QAbstractButton &button)
{
    setRole(button, QAccessible::Link);
}

void setChoice(QAbstractButton &button)
{
    setRole(button, QAccessible::RadioButton);
}

} // namespace AccessibleRoles
