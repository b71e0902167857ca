#pragma once

// What screen readers see of the agenda: a list whose children are the "Show Earlier"
// button and the event rows in or near the viewport (the rows are painted, so they have no
// widgets of their own). A row reads as "day, title, time, location" and is pressed to select
// its event; the row the keyboard is on is the list's focus child. While the days are being read,
// the list's one child is the loading indicator.

class QAccessibleInterface;
class QObject;
class QString;

namespace Agenda {

// The factory Qt asks for the agenda's accessible interface; installed by the view.
QAccessibleInterface *accessibleFactory(const QString &className, QObject *object);

} // namespace Agenda
