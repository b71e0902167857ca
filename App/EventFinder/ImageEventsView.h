#pragma once

// The event finder's sheet: a window-modal dialog with one page per phase of its model. The
// chooser takes a paste, a drop (an image, a text, or local picture files, which are read as
// pictures), a photo from the Pictures folder or the pages of a scan; the reading and finding
// pages show progress; a failure offers "Try Again"; the results list the suggestions to check,
// change in the event editor and add to the chosen calendar, one at a time or all at once.
//
// Its close button hands the earliest start of the events it added to `onClose`; Escape and
// the window's own close button dismiss it without a word. Main thread only.

#include "CalendarDatabase/Event.h"
#include "EventKitUI/EventKitUI.h"
#include "EventSuggestion.h"
#include "ImageEventsModel.h"

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class CalendarStore;
class EventKitPresenter;
class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SheetTitleBar;

namespace caldb {
class EventStore;
}

// Round colour swatches of calendars, made once per colour for the whole process.
namespace CalendarDot {
inline constexpr int kSide = 14;
// A filled circle 12 points across, centred in 14 × 14; grey without a colour.
[[nodiscard]] QPixmap image(const std::optional<QColor> &color);
// How many different dots have been made so far.
[[nodiscard]] qsizetype cacheSize();
} // namespace CalendarDot

class ImageEventsView : public QDialog {
    Q_OBJECT

public:
    using OnClose = std::function<void(const std::optional<QDateTime> &)>;
    // How the editor finished, and the event as it was last saved there (its identifier
    // changes when it moved to another calendar).
    using EditDone = std::function<void(ekui::EditAction, const caldb::Event &edited)>;

    // A calendar that can take new events, and the account that lists it.
    struct CalendarChoice {
        caldb::CalendarPtr calendar;
        QString account;
    };

    // A message the sheet shows in an alert.
    struct Alert {
        QString title;
        QString message;
        friend bool operator==(const Alert &, const Alert &) = default;
    };

    // What the sheet reaches outside itself; each one left empty takes the real one.
    struct Services {
        ImageEventsModel::Services engine;
        // Opens the event editor; returns the dialog, null when nothing could be shown.
        std::function<QDialog *(const caldb::Event &, caldb::EventStore &, EditDone)> edit;
        // Asks for a picture file; empty to cancel.
        std::function<QString(QWidget *parent)> choosePhoto;
        // Tells `found` on the main thread whether there is a scanner.
        std::function<void(QObject *context, std::function<void(bool)> found)> findScanners;
        // Shows the scanner, which hands its pages to `onScan`.
        std::function<void(QWidget *parent, std::function<void(const QList<QImage> &)> onScan)>
            scan;
        // Readies the language model for a search soon.
        std::function<void()> prewarm;
    };

    // The text of the alert of a failed add.
    static QString addFailedTitle();
    // The text shown when no calendar can take the event.
    static QString noCalendarText();
    // The key of the chosen calendar in the shared preferences and the user defaults.
    static QString calendarKey();

    ImageEventsView(CalendarStore &store, OnClose onClose, QWidget *parent);
    ImageEventsView(CalendarStore &store, OnClose onClose, QWidget *parent, Services services);
    ~ImageEventsView() override;

    [[nodiscard]] ImageEventsModel &model() const { return *m_model; }
    // "Events from Text" for a text that was given, else "Events from Image".
    [[nodiscard]] QString title() const;
    [[nodiscard]] bool canPaste() const { return m_canPaste; }
    [[nodiscard]] const std::optional<Alert> &alert() const { return m_alert; }

    // The suggestions not added yet, in their order.
    [[nodiscard]] QList<EventSuggestion> pending() const;
    // The writable, visible calendars, account by account.
    [[nodiscard]] QList<CalendarChoice> writableCalendars();
    // Where new events go: the chosen calendar while it is offered, else the default
    // calendar for new events when offered, else the first offered; null when none is.
    [[nodiscard]] caldb::CalendarPtr calendar();
    [[nodiscard]] const QString &calendarID() const { return m_calendarID; }
    // Remembers the calendar for new events, also for the next time the sheet opens.
    void setCalendarID(const QString &calendarID);

    // Saves the suggestion into calendar() and marks it added; a refusal shows an alert.
    void add(const EventSuggestion &suggestion);
    // add() for each pending suggestion; the database reports the burst as one change.
    void addAll();
    // Opens the editor on the suggestion's event, or on a new event filled from it.
    void edit(const EventSuggestion &suggestion);
    // Deletes the suggestion's event and clears its mark; a refused deletion keeps the mark
    // and shows an alert.
    void remove(const EventSuggestion &suggestion);
    // Copies the suggestion's fields onto `event`.
    static void apply(const EventSuggestion &suggestion, caldb::Event &event);
    // The suggestion as the editor saved its event: the event's title, times, zone, location
    // and notes, under the suggestion's identity.
    [[nodiscard]] static EventSuggestion saved(EventSuggestion suggestion,
                                               const caldb::Event &event);

    // Closes the sheet and hands the earliest start of the added events to `onClose`.
    void close();

    // Hands the clipboard's contents to the model.
    void paste();
    void choosePhoto();
    void scan();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setUpServices();
    // The remembered calendar: the shared preference, else the user default; may be empty.
    [[nodiscard]] static QString readCalendarID();
    void buildBar();
    void buildChooser();
    void buildProgress();
    void buildFailure();
    void buildResults();
    void updatePage();
    void updateBar();
    void updateCanPaste();
    void rebuildResults();
    void rebuildFailure();
    // How high the picture that was read shows above the results and a failure.
    static constexpr int kThumbnailHeight = 140;
    // The thumbnail of the model's picture, at most `height` high; null without a picture.
    [[nodiscard]] QLabel *thumbnail(int maxHeight, QWidget *parent) const;
    [[nodiscard]] QWidget *recognizedText(QWidget *parent) const;
    [[nodiscard]] QWidget *calendarPicker(QWidget *parent);
    [[nodiscard]] QWidget *suggestionRow(const EventSuggestion &suggestion, QWidget *parent);
    void setMark(const QUuid &id, const std::optional<QString> &eventIdentifier);
    void editorDone(const QUuid &id, ekui::EditAction action, const caldb::Event &edited);
    void showAlert(const QString &title, const QString &message);
    // "Couldn't Find Events" or "No Events Found": a symbol, a title and a description.
    [[nodiscard]] static QWidget *unavailable(const QString &title, QStringView symbol,
                                              const QString &description, QWidget *parent);
    void presentAlert();

    CalendarStore &m_store;
    OnClose m_onClose;
    Services m_services;
    ImageEventsModel *m_model = nullptr;
    EventKitPresenter *m_presenter = nullptr;
    QString m_calendarID;
    bool m_canPaste = false;
    bool m_prewarmed = false;
    std::optional<Alert> m_alert;
    bool m_alertPending = false;
    QPointer<QMessageBox> m_alertBox;
    bool m_batch = false; // adding several: the list is built again once, at the end

    SheetTitleBar *m_bar = nullptr;
    QPushButton *m_addAll = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_chooser = nullptr;
    QPushButton *m_paste = nullptr;
    QLabel *m_pasteHint = nullptr;
    QPushButton *m_scan = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_progressImage = nullptr;
    QLabel *m_progressTitle = nullptr;
    QScrollArea *m_failure = nullptr;
    QScrollArea *m_results = nullptr;
};
