/*
 * Answers Qt's accessibility queries for an AgendaView with one list interface and one light
 * interface per event row. accessibleFactory makes the list interface, which reads the view's
 * visibleRows afresh for each question about its children and creates row interfaces on demand. A
 * row interface holds just a view pointer and a key, and looks its row up again whenever it is
 * asked for text, place or state. The row interfaces live in Qt's cache; the list interface keeps
 * their ids and deletes them when it is destroyed.
 */
#include "AgendaAccessibility.h"

#include "AgendaView.h"

#include <QAccessibleWidget>
#include <QPointer>

namespace Agenda {
namespace {

// One event row, found again by its day and event identifier at every question, so it goes
// invalid (instead of pointing at another row) when the list is rebuilt without it.
class RowInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowInterface(AgendaView *view, const AgendaView::RowKey &key)
        : m_view(view)
        , m_key(key)
    {}

    [[nodiscard]] bool isValid() const override { return m_view && m_view->rowOf(m_key); }
    // A painted row has no QObject, so Qt cannot find its interface through an object;
    // rowInterface registers it by id instead.
    [[nodiscard]] QObject *object() const override { return nullptr; }
    [[nodiscard]] QWindow *window() const override { return m_view ? parent()->window() : nullptr; }
    [[nodiscard]] QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_view.data());
    }
    [[nodiscard]] QAccessibleInterface *child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    [[nodiscard]] QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface *focusChild() const override { return nullptr; }

    // Only the name is answered; other kinds of text, and a row that has left the list, give an
    // empty string.
    [[nodiscard]] QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !m_view)
            return {};
        const std::optional<Plan::Hit> row = m_view->rowOf(m_key);
        return row ? m_view->rowDescription(*row) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}

    [[nodiscard]] QRect rect() const override
    {
        const std::optional<Plan::Hit> row = m_view ? m_view->rowOf(m_key) : std::nullopt;
        if (!row)
            return {};
        const QRect local = m_view->rowRectInViewport(*row);
        // Accessibility rectangles are in screen coordinates, so the corner is mapped from the
        // viewport while the size stays as it is.
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::ListItem; }
    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invalid = !isValid();
        // rect() is also empty when the row cannot be found, so an invalid row is reported as
        // invisible too.
        state.invisible = rect().isEmpty();
        state.focusable = true;
        state.focused = m_view && m_view->hasFocus() && m_view->focusedRow() == m_key;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed because the result travels as void *: the action base lies at another
        // address within the object than the first base, and the receiver cannot adjust the
        // pointer.
        return type == QAccessible::ActionInterface
                   ? static_cast<QAccessibleActionInterface *>(this)
                   : nullptr;
    }

    [[nodiscard]] QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name != pressAction() || !m_view)
            return;
        // The key is resolved again at the moment of the press, so pressing a row that is no
        // longer listed does nothing.
        if (const std::optional<Plan::Hit> row = m_view->rowOf(m_key))
            m_view->selectRow(*row);
    }
    [[nodiscard]] QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Becomes null when the view is destroyed, so an interface still held by a client turns
    // invalid instead of dangling.
    QPointer<AgendaView> m_view;
    AgendaView::RowKey m_key;
};

// The agenda itself: the button, then the rows that meet the viewport (the scroll bar and
// the viewport are left out: the rows stand for the viewport's content).
class AgendaInterface : public QAccessibleWidget {
public:
    explicit AgendaInterface(AgendaView *view)
        : QAccessibleWidget(view, QAccessible::List, AgendaView::tr("Agenda"))
    {}
    ~AgendaInterface() override
    {
        // Qt's cache owns the registered rows and would keep them after the list interface is
        // gone.
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    // Index 0 is the button's place and row n is child n + 1: three visible rows give four
    // children, 0 to 3.
    [[nodiscard]] int childCount() const override { return int(1 + view()->visibleRows().size()); }

    [[nodiscard]] QAccessibleInterface *child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(button());
        const QList<AgendaView::RowKey> rows = view()->visibleRows();
        const qsizetype row = index - 1;
        // A negative index is caught here as well, since -1 becomes row -2.
        if (row < 0 || row >= rows.size())
            return nullptr;
        return rowInterface(rows[row]);
    }

    [[nodiscard]] int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (child && child->object() == button())
            return 0;
        const QList<AgendaView::RowKey> rows = view()->visibleRows();
        for (qsizetype row = 0; row < rows.size(); ++row) {
            // Comparing pointers works because rowInterface returns the same object each time for
            // the same key.
            if (rowInterface(rows[row]) == child)
                return int(1 + row);
        }
        return -1;
    }

    // The row the keyboard is on, while the agenda has the focus.
    [[nodiscard]] QAccessibleInterface *focusChild() const override
    {
        const std::optional<AgendaView::RowKey> focused = view()->focusedRow();
        if (!focused || !view()->hasFocus())
            return nullptr;
        return rowInterface(*focused);
    }

    [[nodiscard]] QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point is in screen coordinates, as rect() is. The button is tried before the rows.
        for (int index = 0; index < childCount(); ++index) {
            QAccessibleInterface *candidate = child(index);
            if (candidate && candidate->rect().contains(x, y))
                return candidate;
        }
        return nullptr;
    }

private:
    [[nodiscard]] AgendaView *view() const { return static_cast<AgendaView *>(widget()); }
    // The "Show Earlier" button; while the days are being read, the loading indicator in its
    // place (the list then has no rows).
    [[nodiscard]] QWidget *button() const
    {
        auto *loading = view()->findChild<QWidget *>(QStringLiteral("loadingIndicator"));
        // isHidden reads the widget's own flag, so the choice does not depend on whether the
        // window is on screen.
        return loading && !loading->isHidden()
                   ? loading
                   : view()->findChild<QWidget *>(QStringLiteral("showEarlier"));
    }

    // Rows keep one interface each for the life of the view, as Qt's cache expects.
    QAccessibleInterface *rowInterface(const AgendaView::RowKey &key) const
    {
        const QString id = key.first.toString(Qt::ISODate) + u'|' + key.second;
        // A key seen for the first time gets a default id of 0, which marks it as not yet
        // registered. The reference lets the new id be stored in place.
        QAccessible::Id &registered = m_rows[id];
        if (registered == 0)
            registered = QAccessible::registerAccessibleInterface(new RowInterface(view(), key));
        return QAccessible::accessibleInterface(registered);
    }

    // Mutable because const queries such as child() add entries. Rows that scroll away keep theirs
    // until the destructor runs.
    mutable QHash<QString, QAccessible::Id> m_rows;
};

} // namespace

QAccessibleInterface *accessibleFactory(const QString &, QObject *object)
{
    // For any other object the null result lets Qt go on to its other factories.
    if (auto *view = qobject_cast<AgendaView *>(object))
        return new AgendaInterface(view);
    return nullptr;
}

} // namespace Agenda
