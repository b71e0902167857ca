#pragma once

// The settings sheet. From top to bottom: the declined-events switch, the places of the day
// and week views' section and of the event finder's section, one section per calendar account
// with a switch for each calendar (calendars that mirror each other carry a note naming their
// partners, and a Google account's section links to Google's sync page), and the about section
// with the build information and two web links.
//
// The form keeps no state of its own: every switch reads the store and writes to it at once,
// so there is no save step and closing loses nothing. The account sections are built again
// when the accounts, their calendars or the mirror groups change; the switches follow the
// store's hidden calendars and declined flag. Main thread only.

#include "AccountKind.h"
#include "BuildInfo.h"
#include "CalendarDatabase/CalendarTypes.h"
#include "CalendarMirrors.h"
#include "FormStyle.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

class CalendarStore;
class CalendarToggle;
class FormSwitch;
class QVBoxLayout;

// The places in the form that sections of other parts of the application fill.
enum class SettingsSlot {
    timeGrid,    // the day and week views' settings, below the declined-events switch
    eventFinder, // the event finder's settings, after the time grid's
};

struct SettingsOptions {
    BuildInfo buildInfo = BuildInfo::main();
    UrlOpener openUrl = desktopUrlOpener(); // the about links and the Google sync link
};

class SettingsView : public QDialog {
    Q_OBJECT

public:
    // `store` must outlive the sheet. With a parent the sheet is modal to that window only.
    explicit SettingsView(CalendarStore &store, QWidget *parent = nullptr,
                          SettingsOptions options = {});
    ~SettingsView() override;

    // Puts `section` (taking ownership) into its place and shows the place; a section placed
    // there before is deleted. A place stays hidden until something is put in it.
    void placeSection(SettingsSlot slot, QWidget *section);

    // The note under a calendar that other calendars mirror: "Same as “Work”, shown once",
    // naming each partner of its mirror group that an account group lists, followed by
    // " in <account>" when the partner is in another account than `section`. Nothing for a
    // calendar in no group, or whose partners no group lists.
    [[nodiscard]] static std::optional<QString> mirrorNote(const caldb::Calendar &calendar,
                                                           const AccountGroup &section,
                                                           const QList<AccountGroup> &groups,
                                                           const CalendarMirrors &mirrors);

    // The calendar rows, in the order of the sections and their rows.
    [[nodiscard]] QList<CalendarToggle *> calendarToggles() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    [[nodiscard]] QWidget *buildTitleBar();
    [[nodiscard]] QWidget *buildDeclinedSection();
    [[nodiscard]] QWidget *buildAboutSection();
    [[nodiscard]] QWidget *buildAccountSection(const AccountGroup &group,
                                               const QList<AccountGroup> &groups);
    // Builds the account sections again when what they show has changed.
    void updateAccounts();
    void refreshSwitches();
    [[nodiscard]] bool isCalendarShown(const QString &calendarIdentifier) const;
    void showCalendar(const QString &calendarIdentifier, bool visible);

    CalendarStore &m_store;
    SettingsOptions m_options;
    FormSwitch *m_showDeclined = nullptr;
    QWidget *m_timeGridSlot = nullptr;
    QWidget *m_eventFinderSlot = nullptr;
    QWidget *m_accounts = nullptr;
    QVBoxLayout *m_accountsLayout = nullptr;
    QList<QPointer<CalendarToggle>> m_toggles;
    // What the account sections were built from, so an unchanged store builds nothing.
    QString m_accountsShown;
    // Coalesces the store's signals into one look at the accounts, after the signal that
    // started it returns (a switch is never deleted inside its own click).
    QTimer m_accountsCheck;
};
