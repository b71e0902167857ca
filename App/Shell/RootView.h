#pragma once

// What a window shows below its toolbar, and what it does on its own: the view of the mode
// around the anchor day (or the access screen while the calendars cannot be read), the
// window's title, the four sheets, day links, the work at launch and the look at the
// calendars' status whenever the application becomes active again.
//
// The sheets (settings, an event's detail, the new-event editor, the event finder) are
// modal to this window only, and one shows at a time: when several are asked for at once
// (by the launch switches) the settings come first and the next follows when it closes.
// Closing a sheet clears what asked for it. Main thread only.

#include "FormStyle.h"
#include "Navigation.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

class CalendarStore;
class ModeView;
class QVBoxLayout;

struct RootViewOptions {
    Navigation::Dependencies navigation;
    // At the first showing: create the weather store and read the calendars' status again.
    bool launchTask = true;
    // Opens "Open Google Calendar"'s page and the access screen's folder; the desktop's
    // browser and file manager unless a test gives its own.
    UrlOpener openUrl = desktopUrlOpener();
};

class RootView : public QWidget {
    Q_OBJECT

public:
    // What the content area holds.
    enum class Content { access, agenda, fourWeeks, timeGrid, widgetGallery };
    // Which sheet is open.
    enum class Sheet { none, settings, eventDetail, newEvent, imageEvents };

    // `store` must outlive the view.
    explicit RootView(CalendarStore &store, RootViewOptions options = {},
                      QWidget *parent = nullptr);
    ~RootView() override;

    [[nodiscard]] Navigation &navigation() { return m_navigation; }
    [[nodiscard]] const Navigation &navigation() const { return m_navigation; }
    [[nodiscard]] CalendarStore &store() const { return m_store; }
    [[nodiscard]] ViewClock clock() const { return m_options.navigation.clock; }
    [[nodiscard]] DayCalendar calendar() const { return m_options.navigation.calendar(); }

    // The window title: the four weeks' title in that mode, else the anchor's month and year.
    [[nodiscard]] QString title() const;
    [[nodiscard]] Content content() const { return m_content; }
    [[nodiscard]] QWidget *contentWidget() const { return m_contentWidget; }
    [[nodiscard]] Sheet sheet() const { return m_sheet ? m_sheetKind : Sheet::none; }
    [[nodiscard]] QDialog *sheetDialog() const { return m_sheet; }

    // Whether the calendars can be read: making events needs them, whatever the content shows.
    [[nodiscard]] bool hasCalendarAccess() const;
    // A fresh record of the window's actions for the menu bar; those that make events are
    // left out while the calendars cannot be read.
    [[nodiscard]] CalendarActions actions();

    // A quillmere://day/… link: closes the detail sheet and shows the day. True when it did.
    bool openDayLink(const QString &link);
    // Opens Google Calendar's page of the day on screen in the browser.
    void openGoogleCalendar() const;

Q_SIGNALS:
    void titleChanged(const QString &title);

protected:
    void showEvent(QShowEvent *event) override;

private:
    [[nodiscard]] Content wantedContent() const;
    // Builds the content again when what it should be has changed.
    void updateContent();
    [[nodiscard]] QWidget *buildContent(Content content);
    // The view of a calendar mode (the agenda, the four weeks, the time grid), and its reports
    // wired to the navigation.
    [[nodiscard]] ModeView *buildMode(Content content);
    ModeView *connectMode(ModeView *view);
    // The keyboard goes to the mode's view, laid out first so it lands on a day or event.
    void focusMode();
    void updateTitle();
    // Opens the first sheet asked for, unless one is open.
    void presentNext();
    void presentSoon();
    [[nodiscard]] QDialog *makeSheet(Sheet kind);
    void clearRequest(Sheet kind);
    // Closes the open sheet of `kind`, if that is the one open.
    void dismiss(Sheet kind);
    void runLaunchTask();
    void becameActive();

    CalendarStore &m_store;
    RootViewOptions m_options;
    Navigation m_navigation;
    QVBoxLayout *m_layout = nullptr;
    Content m_content = Content::access;
    ViewMode m_contentMode = ViewMode::ThreeDay; // the mode the content was built for
    QPointer<QWidget> m_contentWidget;
    QString m_title;
    Sheet m_sheetKind = Sheet::none;
    QPointer<QDialog> m_sheet;
    bool m_launched = false;
};
