#pragma once

// A window's place in time and what it has open: the view mode, the anchor day the views are
// anchored to, the sheets, the title popover and the stack of modes to return to after
// zooming into a day; and the rules that move them (paging, today, showing a day, choosing a
// mode, zooming in and out, the start of a new event).
//
// The mode is one user-defaults value ("mode") shared by every window: setting it in one
// window changes it in all, each telling its observers. Everything else starts afresh with
// each window, from the launch switches that the user defaults may hold ("anchor",
// "showSettings", "imageEventsDemo", "showTitlePopover"), which are only ever read.
//
// Holds no widgets: the window observes the signals, each sent only on a real change. Days are
// counted in the calendar the dependencies give, asked afresh at every use. Main thread only.

#include "CalEvent.h"
#include "CalendarActions.h"
#include "NewEventRange.h"
#include "UI/DayCalendar.h"
#include "UI/ViewClock.h"
#include "ViewMode.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class UserDefaults;

// A mode and anchor to return to when zooming back out of the day mode.
struct ZoomStep {
    ViewMode mode = ViewMode::ThreeDay;
    QDateTime anchor;

    friend bool operator==(const ZoomStep &, const ZoomStep &) = default;
};

// What a navigation reads the world through; tests give a fixed clock, private defaults and
// a pinned calendar.
struct NavigationDependencies {
    ViewClock clock = systemClock();
    // Not owned; must outlive the navigation. nullptr: UserDefaults::standard().
    UserDefaults *defaults = nullptr;
    std::function<DayCalendar()> calendar = &DayCalendar::current;
};

class Navigation : public QObject {
    Q_OBJECT

public:
    using Dependencies = NavigationDependencies;

    // Reads the launch switches once, now.
    explicit Navigation(Dependencies dependencies = {}, QObject *parent = nullptr);
    ~Navigation() override;
    Navigation(const Navigation &) = delete;
    Navigation &operator=(const Navigation &) = delete;

    // The day key under "anchor" as the parser reads it, unchanged; else the start of today.
    [[nodiscard]] static QDateTime initialAnchor(const UserDefaults &defaults,
                                                 const DayCalendar &calendar, const QDateTime &now);

    // The stored mode; three days when none is stored or the stored text names no mode.
    [[nodiscard]] ViewMode mode() const;
    [[nodiscard]] QDateTime anchor() const { return m_anchor; }
    // For the views, which write the day they scroll or page to. An invalid instant is ignored.
    void setAnchor(const QDateTime &anchor);

    // The event whose detail sheet is open.
    [[nodiscard]] const std::optional<CalEvent> &selected() const { return m_selected; }
    void setSelected(const std::optional<CalEvent> &event);
    [[nodiscard]] bool showSettings() const { return m_showSettings; }
    void setShowSettings(bool show);
    // The pending request for the new-event editor.
    [[nodiscard]] const std::optional<NewEventRange> &newEvent() const { return m_newEvent; }
    void setNewEvent(const std::optional<NewEventRange> &request);
    [[nodiscard]] bool showImageEvents() const { return m_showImageEvents; }
    void setShowImageEvents(bool show);
    [[nodiscard]] bool showTitlePopover() const { return m_showTitlePopover; }
    void setShowTitlePopover(bool show);
    // Last in, first out.
    [[nodiscard]] const QList<ZoomStep> &zoomStack() const { return m_zoomStack; }
    // The window content's last measured width; nothing until measured.
    [[nodiscard]] std::optional<double> width() const { return m_width; }
    void setWidth(std::optional<double> width);

    // The span the current mode shows around the anchor.
    [[nodiscard]] DateInterval interval() const;
    // Moves the anchor to the start of its day plus `pages` pages of the mode; leaves it where
    // it is when that day is past the years the calendar counts in.
    void page(int pages);
    // The anchor becomes the start of today.
    void today();
    // Today when it is on the page, unless the work week is shown and today is a weekend day;
    // else the anchor's day.
    [[nodiscard]] QDateTime dayOnScreen() const;
    // Shows the day of `day`: the agenda (and the work week, for a weekend day) switch to the
    // day mode; other modes stay. A day outside the years 1 to 9999 is ignored.
    void show(const QDateTime &day);
    // The mode pickers, the title popover and the menu write the mode here. Choosing the mode
    // shown changes nothing; another mode empties the zoom stack, and leaving the four weeks
    // moves the anchor to the day on screen first.
    void chooseMode(ViewMode mode);
    // A day picked in the four weeks or the time grid: the day mode on it, remembering where
    // to come back to; in the day mode, back out (to three days from it when nothing is
    // remembered).
    void zoom(const QDateTime &day);
    // Returns to the last remembered mode, or to `fallback` on `day`: on the remembered page
    // when `day` lies on it, else on `day`.
    void zoomBack(const QDateTime &day, ViewMode fallback);
    // The next whole hour when the anchor is today; else 09:00 on the anchor's day.
    [[nodiscard]] QDateTime defaultNewEventStart() const;
    // Opens the editor on a new event at the default start, its end left to the editor.
    void requestNewEvent();
    // A quillmere://day/… link: closes the detail sheet and shows the day. Any other text,
    // or a day the parser does not accept, changes nothing. True when a day was shown.
    bool openDayLink(const QString &link);

    // A fresh record of this window's actions for the menu bar. The actions do nothing once
    // the navigation is gone.
    [[nodiscard]] CalendarActions actions();

Q_SIGNALS:
    void modeChanged(ViewMode mode);
    // This window's user chose another mode (after modeChanged); another window's choice,
    // which changes the mode here too, does not send it.
    void modeChosen(ViewMode mode);
    void anchorChanged(const QDateTime &anchor);
    void selectedChanged();
    void showSettingsChanged(bool show);
    void newEventChanged();
    void showImageEventsChanged(bool show);
    void showTitlePopoverChanged(bool show);
    void zoomStackChanged();
    void widthChanged();

private:
    [[nodiscard]] UserDefaults &defaults() const;
    [[nodiscard]] DayCalendar calendar() const { return m_calendar(); }
    [[nodiscard]] QDateTime now() const { return m_clock(); }
    // Stores the mode for every window and tells every navigation on the same defaults.
    void writeMode(ViewMode mode);
    void moveAnchor(const QDateTime &anchor);
    void setZoomStack(QList<ZoomStep> stack);

    ViewClock m_clock;
    UserDefaults *m_defaults;
    std::function<DayCalendar()> m_calendar;
    QDateTime m_anchor;
    std::optional<CalEvent> m_selected;
    bool m_showSettings = false;
    std::optional<NewEventRange> m_newEvent;
    bool m_showImageEvents = false;
    bool m_showTitlePopover = false;
    QList<ZoomStep> m_zoomStack;
    std::optional<double> m_width;
};
