// The event finder's sheet over the fixture database (DetailFixture.h), with a stand-in
// recognizer and model: its pages, the paste button, drops, adding into the chosen calendar,
// editing and removing, failures, and what closing hands back.

#include "ImageEventsView.h"
#include "../Shared/Printers.h"
#include "CraftedPictures.h"
#include "DetailFixture.h"
#include "ScreenshotPalette.h"
#include "SharedSettings.h"
#include "WindowClicks.h"

#include "CalendarDatabase/EventStore.h"
#include "EventKitUI/EventEditDialog.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;
using detail_fixture::utc;

namespace {

using Kind = ImageEventsModel::Phase::Kind;

// Without a time the draft becomes an all-day event. Without a zone its time counts in the user's
// zone, New York in these tests.
EventDraft draft(const QString &title, const QString &day, std::optional<QString> time = {},
                 std::optional<QString> zone = {})
{
    EventDraft result;
    result.title = title;
    result.startDate = day;
    result.startTime = std::move(time);
    result.timeZone = std::move(zone);
    return result;
}

// What the stand-in engine answers; shared with its worker threads.
struct Engine {
    // Guards the fields below while a search runs. A test can also hold it to keep the worker
    // waiting and so freeze the sheet in the middle of a search.
    std::mutex mutex;
    QString pageText = u"Fair on May 3"_s;
    std::optional<QString> failure; // the model's answer fails with this availability message
    QList<EventDraft> drafts;
    int searches = 0;

    // The functions capture the shared pointer passed in rather than this, so that the engine
    // lives as long as a worker may call it.
    ImageEventsModel::Services services(const std::shared_ptr<Engine> &self)
    {
        ImageEventsModel::Services services;
        services.recognize = [self](const QImage &, int, const QStringList &) {
            const std::lock_guard lock(self->mutex);
            return TextRecognizer::Result{self->pageText, std::nullopt};
        };
        services.status = [self] {
            const std::lock_guard lock(self->mutex);
            // A set failure makes the model unavailable, which ends a search before its request.
            // Pictures are still recognized.
            if (self->failure)
                return AppleIntelligence::Status{
                    AppleIntelligence::Status::Availability::notRunning, *self->failure};
            return AppleIntelligence::Status{AppleIntelligence::Status::Availability::available,
                                             {}};
        };
        // Ignores the stop token: a cancelled request still waits for the mutex and then answers
        // as usual.
        services.events = [self](const QString &, const QString &, std::stop_token) {
            const std::lock_guard lock(self->mutex);
            ++self->searches;
            return OnDeviceModel::Result{self->drafts, std::nullopt, false};
        };
        services.readSettings = [] {};
        // Lies before the dates in the drafts, the earliest of which is April 28.
        services.now = [] { return QDateTime(QDate(2026, 4, 20), QTime(9, 0)); };
        services.zone = [] { return QTimeZone("America/New_York"); };
        services.languages = [] { return QStringList{u"eng"_s}; };
        return services;
    }
};

QImage picture()
{
    // Wider than high and of one colour; the tests recognize it again by its size of 60 by 40.
    QImage image(60, 40, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    return image;
}

// Makes a folder refuse new and removed files while it lives, also for root (immutable).
class LockedFolder {
public:
    // Tries the immutable flag first, because root ignores permission bits. Where the flag can't
    // be set, it takes away the owner's right to write.
    explicit LockedFolder(const QString &path)
        : m_path(path.toLocal8Bit())
    {
        m_immutable = setImmutable(true);
        if (!m_immutable)
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Neither step proves that the folder is locked, so creating a file decides. If that
        // works, the probe is removed again and isLocked() is false.
        QFile probe(QDir(path).filePath(u"probe"_s));
        m_locked = !probe.open(QIODevice::WriteOnly);
        if (!m_locked)
            probe.remove();
    }
    // The flag goes first, since an immutable folder refuses new permissions as well. The
    // permissions are then set to full access for the owner alone, whichever way the folder was
    // locked.
    ~LockedFolder()
    {
        if (m_immutable)
            setImmutable(false);
        QFile::setPermissions(QString::fromLocal8Bit(m_path), QFileDevice::ReadOwner
                                                                  | QFileDevice::WriteOwner
                                                                  | QFileDevice::ExeOwner);
    }
    // A copy would unlock the folder when it is destroyed, while the original still counts on the
    // lock.
    LockedFolder(const LockedFolder &) = delete;
    LockedFolder &operator=(const LockedFolder &) = delete;

    // Callers must ask before relying on the lock, and skip their test if the system allowed
    // neither way.
    [[nodiscard]] bool isLocked() const { return m_locked; }

private:
    // Reads the flags, changes the one bit and writes them back, so the folder's other flags
    // survive. Returns false if the folder can't be opened or either call is refused.
    bool setImmutable(bool on) const
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QByteArray m_path;
    // Remembers that the flag was set here, so the destructor clears it only in that case.
    bool m_immutable = false;
    bool m_locked = false;
};

struct Edited {
    caldb::Event event;
    ImageEventsView::EditDone done;
};

class ImageEventsViewTest : public detail_fixture::DetailFixture {
protected:
    ImageEventsViewTest()
    {
        m_store = makeStore();
        // The clipboard belongs to the whole application, so what an earlier test copied would
        // otherwise enable the paste button here.
        QGuiApplication::clipboard()->clear();
    }

    // Builds the sheet with the services below. They capture the fixture and read its members when
    // called, so a test can still change the photo path or the scanned pages after opening.
    std::unique_ptr<ImageEventsView> open(bool show = true, bool realEditor = false)
    {
        ImageEventsView::Services services;
        services.engine = m_engine->services(m_engine);
        // With realEditor the service keeps its default, which opens the actual dialog.
        if (!realEditor) {
            services.edit = [this](const caldb::Event &event, caldb::EventStore &,
                                   ImageEventsView::EditDone done) -> QDialog * {
                // Keeps the callback for the test to call later. The null result means that there
                // is no dialog to show.
                m_edited.append({event, std::move(done)});
                return nullptr;
            };
        }
        services.choosePhoto = [this](QWidget *) { return m_photoPath; };
        // Answers at once, from inside the call, so m_hasScanner must be set before the sheet
        // asks.
        services.findScanners = [this](QObject *, std::function<void(bool)> found) {
            found(m_hasScanner);
        };
        services.scan = [this](QWidget *, std::function<void(const QList<QImage> &)> onScan) {
            onScan(m_scanPages);
        };
        services.prewarm = [this] { ++m_prewarms; };
        // Each call of the closing callback adds one entry to m_closed, an empty one if no event
        // was added.
        auto view = std::make_unique<ImageEventsView>(
            *m_store,
            [this](const std::optional<QDateTime> &earliest) { m_closed.append(earliest); },
            nullptr, std::move(services));
        // The sheet is laid out and counts as visible, but no window appears on the screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        if (show) {
            view->show();
            QApplication::processEvents();
        }
        return view;
    }

    // Waits for the running search to end.
    static void settle(ImageEventsView &view)
    {
        // Gives up after about five seconds without a failure of its own, so callers have to check
        // the phase or page themselves.
        for (int i = 0; i < 500 && view.model().isWorking(); ++i)
            QTest::qWait(10);
        // Handles what the end of the search has queued, so that the pages are up to date.
        QApplication::processEvents();
    }

    // The sheet with the given drafts found in a pasted text.
    std::unique_ptr<ImageEventsView> withResults(QList<EventDraft> drafts, bool realEditor = false)
    {
        // Must be set before the search starts, since the worker copies the drafts when its
        // request runs.
        m_engine->drafts = std::move(drafts);
        auto view = open(true, realEditor);
        view->model().use(u"Some text with dates"_s);
        settle(*view);
        EXPECT_EQ(view->model().phase().kind, Kind::done);
        return view;
    }

    [[nodiscard]] static QString page(const ImageEventsView &view)
    {
        // The object name of the page on top, which the tests compare with names such as "chooser"
        // or "results".
        return view.findChild<QStackedWidget *>()->currentWidget()->objectName();
    }

    // Returns a copy of the first match. A missing title fails the test and gives an empty
    // suggestion, so the caller can go on without a crash.
    [[nodiscard]] static EventSuggestion titled(const ImageEventsView &view, const QString &title)
    {
        for (const EventSuggestion &suggestion : view.model().suggestions()) {
            if (suggestion.title == title)
                return suggestion;
        }
        ADD_FAILURE() << qPrintable(title);
        return {};
    }

    // Has the store take in outstanding changes before it is asked. An unknown calendar gives an
    // empty list. Events count up to the start of 2027.
    [[nodiscard]] QList<caldb::Event> eventsIn(const QString &calendarIdentifier) const
    {
        EXPECT_TRUE(store_testing::tookInChanges(m_store->ek()));
        const caldb::CalendarPtr calendar = m_store->ek().calendar(calendarIdentifier);
        if (!calendar)
            return {};
        return m_store->ek().events(utc(1, 1, 0), QDateTime(QDate(2027, 1, 1), QTime(0, 0)),
                                    QList<caldb::CalendarPtr>{calendar});
    }

    // Runs pending events first, so that a box just asked for exists. The result is null when no
    // alert is up.
    [[nodiscard]] static QMessageBox *alertBox(const ImageEventsView &view)
    {
        QApplication::processEvents();
        return view.findChild<QMessageBox *>(u"alert"_s);
    }

    std::shared_ptr<Engine> m_engine = std::make_shared<Engine>();
    std::unique_ptr<CalendarStore> m_store;
    // In the order of the edit calls: the n-th call that opens the editor adds entry n - 1.
    QList<Edited> m_edited;
    QList<std::optional<QDateTime>> m_closed;
    QString m_photoPath;
    bool m_hasScanner = false;
    QList<QImage> m_scanPages;
    int m_prewarms = 0;
};

TEST_F(ImageEventsViewTest, EachPhaseHasItsPageAndTitle)
{
    m_engine->drafts = {draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s)};
    auto view = open();
    EXPECT_EQ(page(*view), u"chooser"_s);
    EXPECT_EQ(view->windowTitle(), u"Events from Image"_s);
    // Opening the sheet warms up the model once, before anything is searched.
    EXPECT_EQ(m_prewarms, 1);
    EXPECT_FALSE(view->findChild<QPushButton *>(u"scan"_s)->isVisibleTo(view.get()));

    view->model().use(u"Fair on May 3 at 10"_s);
    // No event loop runs between use() and this check: the page changes within the call, while the
    // search is still going on.
    EXPECT_EQ(page(*view), u"progress"_s);
    EXPECT_EQ(view->findChild<QLabel *>(u"progressTitle"_s)->text(), u"Finding events…"_s);
    EXPECT_EQ(view->windowTitle(), u"Events from Text"_s);
    EXPECT_FALSE(view->findChild<QLabel *>(u"progressThumbnail"_s)->isVisibleTo(view.get()));
    settle(*view);
    EXPECT_EQ(page(*view), u"results"_s);
    EXPECT_TRUE(view->findChild<QWidget *>(u"recognizedText"_s));

    view->model().use(QList<ImageEventsModel::Picture>{{picture()}});
    EXPECT_EQ(page(*view), u"progress"_s);
    EXPECT_EQ(view->findChild<QLabel *>(u"progressTitle"_s)->text(), u"Reading the text…"_s);
    EXPECT_EQ(view->windowTitle(), u"Events from Image"_s);
    EXPECT_TRUE(view->findChild<QLabel *>(u"progressThumbnail"_s)->isVisibleTo(view.get()));
    settle(*view);
    EXPECT_EQ(page(*view), u"results"_s);
    EXPECT_TRUE(view->findChild<QLabel *>(u"thumbnail"_s));

    // A failure shows its message and tries the kept text again.
    m_engine->failure = u"The model server isn't running."_s;
    // The text read from the picture is kept, so the retry goes straight to the model, which is
    // now unavailable.
    view->model().retry();
    settle(*view);
    EXPECT_EQ(page(*view), u"failure"_s);
    // Looked up inside the failure page, so that a label of the same name elsewhere can't be found
    // by mistake.
    auto *description = view->findChild<QScrollArea *>(u"failure"_s)
                            ->findChild<QLabel *>(u"unavailableDescription"_s);
    ASSERT_TRUE(description);
    EXPECT_EQ(description->text(), u"The model server isn't running."_s);
    m_engine->failure.reset();
    // With the failure gone and no drafts left, the next try succeeds without events. The results
    // page then shows its empty notice and no calendar picker.
    m_engine->drafts.clear();
    QTest::mouseClick(view->findChild<QPushButton *>(u"tryAgain"_s), Qt::LeftButton);
    settle(*view);
    EXPECT_EQ(page(*view), u"results"_s);
    EXPECT_TRUE(view->findChild<QWidget *>(u"noEvents"_s));
    EXPECT_FALSE(view->findChild<QWidget *>(u"calendarPicker"_s));
}

TEST_F(ImageEventsViewTest, ChooserReadsAChosenPhotoAndOffersTheScannerWhenFound)
{
    QTemporaryDir folder;
    m_photoPath = folder.filePath(u"flyer.jpg"_s);
    ASSERT_TRUE(picture().save(m_photoPath));
    {
        auto view = open();
        QList<Kind> phases;
        // Connected before the click, because the first phase change happens within it.
        QObject::connect(&view->model(), &ImageEventsModel::phaseChanged, view.get(),
                         [&] { phases.append(view->model().phase().kind); });
        QTest::mouseClick(view->findChild<QPushButton *>(u"choosePhoto"_s), Qt::LeftButton);
        // The photo is decoded on a worker: the sheet shows the reading page meanwhile.
        EXPECT_EQ(phases.value(0), Kind::reading);
        settle(*view);
        ASSERT_TRUE(view->model().image());
        // The size proves that the chosen file was decoded, not merely that some picture was set.
        EXPECT_EQ(view->model().image()->bitmap.size(), QSize(60, 40));
    }
    // Set before open(), so the answer is right whenever the sheet asks for scanners.
    m_hasScanner = true;
    m_scanPages = {picture(), picture()};
    auto view = open();
    auto *scan = view->findChild<QPushButton *>(u"scan"_s);
    ASSERT_TRUE(scan->isVisibleTo(view.get()));
    QList<Kind> phases;
    QObject::connect(&view->model(), &ImageEventsModel::phaseChanged, view.get(),
                     [&] { phases.append(view->model().phase().kind); });
    QTest::mouseClick(scan, Qt::LeftButton);
    settle(*view);
    EXPECT_EQ(phases.value(0), Kind::reading);
    // The engine reads the same text from each picture, so two scanned pages give it twice, with
    // an empty line between.
    EXPECT_EQ(view->model().text(), u"Fair on May 3\n\nFair on May 3"_s);
}

// A chosen file that holds no picture this computer can read ends on the failure page with
// its sentence; the click returns at once, even for a FIFO that no one writes to.
TEST_F(ImageEventsViewTest, AChosenFileThatIsNoReadablePictureShowsTheFailure)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QList<crafted_pictures::Case> cases =
        crafted_pictures::make(folder.path(), ImageEventsModel::kMaxPictureBytes);
    // A shorter list would let the loop pass without testing each kind of file.
    ASSERT_EQ(cases.size(), 5);
    for (const auto &[name, path] : cases) {
        SCOPED_TRACE(name);
        m_photoPath = path;
        // A new sheet for each file, so that no failure left from the round before can satisfy the
        // checks.
        auto view = open();
        {
            const crafted_pictures::FifoRescue rescue(path);
            testing_support::clickAt(*view->findChild<QPushButton *>(u"choosePhoto"_s));
            // Checked right after the click and again after the search: neither the sheet nor its
            // worker may need help to get past the FIFO.
            EXPECT_FALSE(rescue.rescued());
            settle(*view);
            EXPECT_FALSE(rescue.rescued());
        }
        ASSERT_EQ(page(*view), u"failure"_s);
        auto *description = view->findChild<QScrollArea *>(u"failure"_s)
                                ->findChild<QLabel *>(u"unavailableDescription"_s);
        ASSERT_TRUE(description);
        EXPECT_EQ(description->text(), u"The picture couldn't be read."_s);
        EXPECT_FALSE(view->findChild<QLabel *>(u"thumbnail"_s));
    }
}

// A picture without text fails, and the failure shows the picture that was read: a scanned
// page (grey or line art, as scanners hand them over) as a photo.
TEST_F(ImageEventsViewTest, AFailureShowsThePictureThatHadNoText)
{
    // Blanks count as no text, so the search ends without asking the model.
    m_engine->pageText = u" \n"_s;
    m_hasScanner = true;
    // One byte and, below, one bit per pixel: formats other than the RGB of the photo, which the
    // thumbnail has to cope with as well.
    QImage grey(850, 1100, QImage::Format_Grayscale8);
    grey.fill(Qt::white);
    QImage lineArt(850, 1100, QImage::Format_Mono);
    lineArt.fill(1);
    QTemporaryDir folder;
    m_photoPath = folder.filePath(u"blank.png"_s);
    ASSERT_TRUE(picture().save(m_photoPath));
    for (const char *source : {"grey scan", "line-art scan", "photo"}) {
        SCOPED_TRACE(source);
        auto view = open();
        // Read when the scan button is clicked, so it may be set after opening. In the photo round
        // it has no effect.
        m_scanPages = {QByteArrayView(source) == "grey scan" ? grey : lineArt};
        const char *button = QByteArrayView(source) == "photo" ? "choosePhoto" : "scan";
        QTest::mouseClick(view->findChild<QPushButton *>(QLatin1StringView(button)),
                          Qt::LeftButton);
        settle(*view);
        ASSERT_EQ(page(*view), u"failure"_s);
        EXPECT_EQ(view->model().phase().message,
                  u"Quillmere couldn't find any text in this image."_s);
        // Searched within the failure page, because the progress and results pages have thumbnails
        // of their own.
        auto *thumbnail =
            view->findChild<QScrollArea *>(u"failure"_s)->findChild<QLabel *>(u"thumbnail"_s);
        ASSERT_TRUE(thumbnail);
        EXPECT_FALSE(thumbnail->pixmap().isNull());
        EXPECT_TRUE(thumbnail->isVisibleTo(view.get()));
        // The blank in the name becomes a hyphen, as in "image-events-no-text-grey-scan.png".
        EXPECT_TRUE(testing_support::saveScreenshot(
            view->grab().toImage(),
            u"image-events-no-text-%1.png"_s.arg(QString::fromLatin1(source).replace(u' ', u'-'))));
    }
}

TEST_F(ImageEventsViewTest, PasteFollowsTheClipboard)
{
    auto view = open();
    auto *paste = view->findChild<QPushButton *>(u"paste"_s);
    auto *hint = view->findChild<QLabel *>(u"pasteHint"_s);
    // The fixture's constructor cleared the clipboard, so there is nothing to paste at first.
    EXPECT_FALSE(paste->isEnabled());
    EXPECT_TRUE(hint->isVisibleTo(view.get()));

    QGuiApplication::clipboard()->setText(u"Picnic on May 9"_s);
    // Lets the news of the clipboard's change reach the sheet before the button is checked.
    QApplication::processEvents();
    EXPECT_TRUE(paste->isEnabled());
    EXPECT_FALSE(hint->isVisibleTo(view.get()));

    QTest::mouseClick(paste, Qt::LeftButton);
    // The text is there as soon as the click returns; the search for events goes on after it.
    EXPECT_EQ(view->model().text(), u"Picnic on May 9"_s);
    settle(*view);

    QGuiApplication::clipboard()->clear();
    QApplication::processEvents();
    EXPECT_FALSE(paste->isEnabled());
}

TEST_F(ImageEventsViewTest, DropsOfAnImageATextAndAPictureFile)
{
    {
        // Files that are no pictures are not taken, nor are their paths searched as text.
        auto view = open();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(u"/tmp/notes.txt"_s)});
        ASSERT_TRUE(data.hasText()); // Qt reads a list of files as text too
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        // Starts the event as refused, so that being accepted can only come from the sheet.
        enter.ignore();
        QApplication::sendEvent(view.get(), &enter);
        EXPECT_FALSE(enter.isAccepted());
        // Sent although the drag was refused, to check that the drop handler turns such files away
        // by itself and starts no search.
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view.get(), &event);
        EXPECT_EQ(view->model().phase().kind, Kind::choose);
        // The clipboard takes ownership of the data, so it needs a heap copy and can't share the
        // one on the stack.
        auto *copied = new QMimeData;
        copied->setUrls(data.urls());
        QGuiApplication::clipboard()->setMimeData(copied);
        QApplication::processEvents();
        EXPECT_FALSE(view->canPaste());
    }
    // Sends the drag and then the drop, both refused at first, and returns whether the sheet
    // accepted each.
    const auto drop = [](ImageEventsView &view, QMimeData &data) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        enter.ignore();
        QApplication::sendEvent(&view, &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
        event.ignore();
        QApplication::sendEvent(&view, &event);
        return std::pair{enter.isAccepted(), event.isAccepted()};
    };
    {
        auto view = open();
        QMimeData data;
        data.setImageData(picture());
        EXPECT_EQ(drop(*view, data), std::pair(true, true));
        // A bitmap in the drop needs no decoding, so the phase and the picture are there when the
        // drop returns.
        EXPECT_EQ(view->model().phase().kind, Kind::reading);
        EXPECT_TRUE(view->model().image());
        settle(*view);
    }
    {
        auto view = open();
        QMimeData data;
        data.setText(u"Dinner on May 4"_s);
        drop(*view, data);
        EXPECT_EQ(view->model().text(), u"Dinner on May 4"_s);
        EXPECT_FALSE(view->model().image());
        settle(*view);
    }
    {
        // A file is read as a picture, never handed on as its path.
        QTemporaryDir folder;
        const QString notes = folder.filePath(u"notes.txt"_s);
        const QString photo = folder.filePath(u"flyer.png"_s);
        // Opening for writing creates the file, and the temporary object closes it again at the
        // end of the line. The file stays empty.
        QFile(notes).open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture().save(photo));
        auto view = open();
        QMimeData data;
        // The text file comes first, so the sheet has to look past it to find the picture.
        data.setUrls({QUrl::fromLocalFile(notes), QUrl::fromLocalFile(photo)});
        EXPECT_EQ(drop(*view, data), std::pair(true, true));
        // The file is decoded in the background, so the picture is awaited for up to about two
        // seconds.
        for (int i = 0; i < 200 && !view->model().image(); ++i)
            QTest::qWait(10);
        ASSERT_TRUE(view->model().image());
        EXPECT_EQ(view->model().image()->bitmap.size(), QSize(60, 40));
        settle(*view);
        EXPECT_FALSE(view->model().text().contains(photo));
    }
}

TEST_F(ImageEventsViewTest, AddAllWritesIntoTheChosenCalendarAsOneChange)
{
    QList<EventDraft> drafts;
    EventDraft fair = draft(u"Fair"_s, u"2026-05-05"_s);
    // The draft names the last day itself, May 6. The saved file must give the day after it,
    // because DTEND is exclusive in iCalendar.
    fair.endDate = u"2026-05-06"_s;
    drafts.append(fair);
    drafts.append(draft(u"Call"_s, u"2026-05-07"_s, u"09:00"_s, u"Europe/Paris"_s));
    // Ten classes on May 8 to 17. With the fair and the call that makes twelve events. The day is
    // padded to two digits, as in 2026-05-08.
    for (int day = 8; day < 18; ++day)
        drafts.append(draft(u"Class %1"_s.arg(day), u"2026-05-%1"_s.arg(day, 2, 10, QChar(u'0')),
                            u"18:00"_s));
    auto view = withResults(drafts);
    ASSERT_EQ(view->model().suggestions().size(), 12);
    EXPECT_EQ(view->findChild<QLabel *>(u"suggestionsHeader"_s)->text(), u"12 Events"_s);
    EXPECT_TRUE(view->findChild<QLabel *>(u"suggestionsFooter"_s));
    auto *addAll = view->findChild<QPushButton *>(u"addAll"_s);
    ASSERT_TRUE(addAll->isVisibleTo(view.get()));

    view->setCalendarID(u"google/team"_s);
    // The choice is written to the shared settings at once, not only when something is added.
    EXPECT_EQ(SharedPrefs::string(u"imageEventsCalendar"_s), u"google/team"_s);
    EXPECT_EQ(view->findChild<QLabel *>(u"calendarPickerTitle"_s)->text(), u"Team"_s);

    // Settle what the store was told before.
    QTest::qWait(caldb::EventStore::kChangeCoalescingMs * 2);
    // Watches from here on, after the wait above, so that only the changes made by "Add All" are
    // counted.
    QSignalSpy revisions(m_store.get(), &CalendarStore::revisionChanged);
    QTest::mouseClick(addAll, Qt::LeftButton);
    // Checked without running the event loop: all twelve are saved and marked before the click
    // returns.
    EXPECT_EQ(view->model().added().size(), 12);
    EXPECT_TRUE(view->pending().isEmpty());
    EXPECT_FALSE(addAll->isVisibleTo(view.get()));
    EXPECT_EQ(view->findChildren<QLabel *>(u"added"_s).size(), 12);
    // Four times the store's collecting interval is enough for a second revision to show up. Just
    // one is expected for the twelve saves.
    QTest::qWait(caldb::EventStore::kChangeCoalescingMs * 4);
    EXPECT_EQ(revisions.count(), 1);

    const QList<caldb::Event> saved = eventsIn(u"google/team"_s);
    // Looked up by title, so the test doesn't depend on the order in which the store returns
    // events.
    QHash<QString, caldb::Event> byTitle;
    for (const caldb::Event &event : saved)
        byTitle.insert(event.title(), event);
    EXPECT_EQ(byTitle.size(), 12 + 1); // and the fixture's "Review"
    const caldb::Event allDay = byTitle.value(u"Fair"_s);
    EXPECT_TRUE(allDay.isAllDay());
    QFile file(allDay.itemPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray fairFile = file.readAll();
    EXPECT_TRUE(fairFile.contains("DTSTART;VALUE=DATE:20260505")) << fairFile.constData();
    EXPECT_TRUE(fairFile.contains("DTEND;VALUE=DATE:20260507")) << fairFile.constData();
    const caldb::Event call = byTitle.value(u"Call"_s);
    ASSERT_TRUE(call.timeZone());
    EXPECT_EQ(call.timeZone()->id(), "Europe/Paris");
    // In May, Paris is two hours ahead of UTC, so 09:00 there is 07:00 UTC.
    EXPECT_EQ(call.startDate(), QDateTime(QDate(2026, 5, 7), QTime(7, 0), QTimeZone::utc()));
    const caldb::Event evening = byTitle.value(u"Class 8"_s);
    ASSERT_TRUE(evening.timeZone());
    // This draft named no zone, so the event takes the one the engine reports as the user's.
    EXPECT_EQ(evening.timeZone()->id(), "America/New_York");
    // The marks map a suggestion's id to the identifier of the saved event, which editing and
    // removing rely on.
    EXPECT_EQ(view->model().added().value(titled(*view, u"Call"_s).id), call.eventIdentifier());

    // Adding again saves nothing more.
    view->add(titled(*view, u"Call"_s));
    // Still the twelve events and the fixture's own: a suggestion already marked as added isn't
    // saved a second time.
    EXPECT_EQ(eventsIn(u"google/team"_s).size(), 13);
}

TEST_F(ImageEventsViewTest, OneSuggestionHasNoAddAllAndAddsFromItsRow)
{
    auto view = withResults({draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s),
                             draft(u"Talk"_s, u"2026-05-04"_s, u"11:00"_s)});
    auto *addAll = view->findChild<QPushButton *>(u"addAll"_s);
    EXPECT_TRUE(addAll->isVisibleTo(view.get()));
    // The first button of that name belongs to the first row, as its accessible name confirms.
    auto *add = view->findChild<QPushButton *>(u"add"_s);
    EXPECT_EQ(add->accessibleName(), u"Add Fair"_s);
    QTest::mouseClick(add, Qt::LeftButton);
    // One event is left to add, and "Add All" shows only for two or more. The header goes on
    // counting the added one.
    EXPECT_FALSE(addAll->isVisibleTo(view.get()));
    EXPECT_EQ(view->pending().size(), 1);
    EXPECT_EQ(view->findChild<QLabel *>(u"suggestionsHeader"_s)->text(), u"2 Events"_s);

    auto single = withResults({draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s)});
    EXPECT_EQ(single->findChild<QLabel *>(u"suggestionsHeader"_s)->text(), u"1 Event"_s);
    EXPECT_FALSE(single->findChild<QPushButton *>(u"addAll"_s)->isVisibleTo(single.get()));
}

// A row shows the beginning of long notes, as much as its three lines can hold, and says
// that they go on.
TEST_F(ImageEventsViewTest, ARowHoldsOnlyTheNotesItsLinesCanShow)
{
    EventDraft longNotes = draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s);
    // 2,000 times five characters, 10,000 in all, far beyond what a row can show.
    longNotes.notes = u"word "_s.repeated(2'000);
    EventDraft shortNotes = draft(u"Talk"_s, u"2026-05-04"_s, u"11:00"_s);
    shortNotes.notes = u"Bring a bag."_s;
    auto view = withResults({longNotes, shortNotes});
    const QList<QLabel *> notes = view->findChildren<QLabel *>(u"suggestionNotes"_s);
    ASSERT_EQ(notes.size(), 2);
    // 600 characters are exactly 120 words with their blanks, so the text ends in a blank before
    // the ellipsis; the row doesn't trim it.
    EXPECT_EQ(notes[0]->text(), longNotes.notes->first(600) + u'\u2026');
    EXPECT_EQ(notes[1]->text(), u"Bring a bag."_s);
}

TEST_F(ImageEventsViewTest, CalendarChoiceSkipsWhatIsNotOffered)
{
    auto view = withResults({draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s)});
    // Compared by identifier and, further down, by number, so the test needn't know the whole
    // list.
    QStringList offered;
    for (const ImageEventsView::CalendarChoice &choice : view->writableCalendars())
        offered.append(choice.calendar->calendarIdentifier);
    // The read-only icloud/work is never offered.
    EXPECT_FALSE(offered.contains(u"icloud/work"_s));
    EXPECT_TRUE(offered.contains(u"local/cal"_s));

    // The "Add To" menu lists the offered calendars and remembers the one chosen.
    auto *menu = view->findChild<QMenu *>(u"calendarPickerMenu"_s);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().size(), offered.size());
    // The menu's actions carry the calendar identifiers as object names.
    menu->findChild<QAction *>(u"google/primary"_s)->trigger();
    EXPECT_EQ(view->calendarID(), u"google/primary"_s);
    EXPECT_EQ(SharedPrefs::string(u"imageEventsCalendar"_s), u"google/primary"_s);
    EXPECT_EQ(view->findChild<QLabel *>(u"calendarPickerTitle"_s)->text(), u"me@example.com"_s);
    EXPECT_EQ(view->findChild<QLabel *>(u"calendarPickerAccount"_s)->text(), u"Google"_s);

    // A choice that isn't offered is kept as the id, while calendar() falls back to the store's
    // default. The id alone therefore doesn't tell where an event would go.
    view->setCalendarID(u"icloud/work"_s);
    ASSERT_TRUE(view->calendar());
    EXPECT_EQ(view->calendar()->calendarIdentifier,
              m_store->ek().defaultCalendarForNewEvents()->calendarIdentifier);
    EXPECT_EQ(view->calendarID(), u"icloud/work"_s);

    // A hidden calendar whose mirror is visible is offered; a wholly hidden group is not.
    m_store->setHiddenCalendarIDs({u"google/team"_s});
    EXPECT_TRUE(view->writableCalendars().size() == offered.size());
    // With both calendars of the group hidden, neither is offered any more, hence two fewer than
    // before.
    m_store->setHiddenCalendarIDs({u"google/team"_s, u"icloud/home"_s});
    EXPECT_EQ(view->writableCalendars().size(), offered.size() - 2);
}

// The account of the chosen calendar shows whole where the row has room for it, and gives
// way (cut with "…") only where it has not; the calendar's title always shows whole.
TEST_F(ImageEventsViewTest, ThePickerCutsTheAccountOnlyWhereTheRowHasNoRoom)
{
    auto view = withResults({draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s)});
    view->setCalendarID(u"local/cal"_s);
    // Lifts the sheet's own minimum, which could keep it from shrinking to the narrowest width
    // tried here.
    view->setMinimumSize(0, 0);
    // Whether the account's whole text has room at this width.
    const auto whole = [&view](int width) {
        view->resize(width, 620);
        QApplication::processEvents();
        auto *title = view->findChild<QLabel *>(u"calendarPickerTitle"_s);
        auto *account = view->findChild<QLabel *>(u"calendarPickerAccount"_s);
        EXPECT_EQ(title->text(), u"Calendar"_s);
        // Checked at every width: the title never gets less room than its full text needs.
        EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()));
        EXPECT_EQ(account->text(), u"On This Computer"_s);
        // Even when cut, the account keeps room for more than one letter and the ellipsis.
        EXPECT_GT(account->width(), account->fontMetrics().horizontalAdvance(u"O…"_s));
        // The label's text stays complete when it is cut for display, so the room is measured
        // against its width and not read from the text.
        return account->contentsRect().width()
               >= account->fontMetrics().horizontalAdvance(account->text());
    };
    EXPECT_TRUE(whole(440));
    EXPECT_TRUE(whole(340));
    EXPECT_FALSE(whole(260));
    EXPECT_TRUE(
        testing_support::saveScreenshot(view->grab().toImage(), u"image-events-picker-cut.png"_s));
    // Widened again after the cut, to show that the account gets its room back.
    EXPECT_TRUE(whole(760));
}

TEST(CalendarDotTest, OneDotPerColour)
{
    // The cache is shared by the whole process and may hold dots from other tests, so only the
    // growth is checked.
    const qsizetype before = CalendarDot::cacheSize();
    const QPixmap red = CalendarDot::image(QColor(0xd0, 0x10, 0x20));
    // Equal cache keys mean the same stored pixmap, not a second one drawn alike.
    EXPECT_EQ(CalendarDot::image(QColor(0xd0, 0x10, 0x20)).cacheKey(), red.cacheKey());
    EXPECT_EQ(CalendarDot::cacheSize(), before + 1);
    // Without a colour the dot is grey. Its corner is fully transparent, so the row's background
    // shows around the circle.
    const QImage grey = CalendarDot::image(std::nullopt).toImage();
    EXPECT_EQ(grey.pixelColor(grey.rect().center()).red(), 0x8e);
    EXPECT_EQ(grey.pixelColor(0, 0).alpha(), 0);
}

TEST_F(ImageEventsViewTest, AddWithoutAWritableCalendarFailsWithAClearText)
{
    auto view = withResults({draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s)});
    QSet<QString> everything;
    for (const caldb::CalendarPtr &calendar : m_store->ek().calendars())
        everything.insert(calendar->calendarIdentifier);
    // Hidden only after the events were found, so the sheet has to notice the loss when it adds.
    m_store->setHiddenCalendarIDs(everything);
    EXPECT_FALSE(view->calendar());
    view->add(titled(*view, u"Fair"_s));
    EXPECT_TRUE(view->model().added().isEmpty());
    ASSERT_TRUE(view->alert());
    EXPECT_EQ(view->alert()->title, u"Couldn't Add the Event"_s);
    EXPECT_EQ(view->alert()->message, ImageEventsView::noCalendarText());
    QMessageBox *box = alertBox(*view);
    ASSERT_TRUE(box);
    // Closing the box also clears the alert, so the same failure can be shown again later.
    box->accept();
    QApplication::processEvents();
    EXPECT_FALSE(view->alert());
}

// A suggestion the database cannot write (past year 9999) shows the database's reason.
TEST_F(ImageEventsViewTest, AnEventPastYear9999IsRefusedWithTheAlert)
{
    auto view = withResults({draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s)});
    view->setCalendarID(u"local/cal"_s);
    EventSuggestion far = titled(*view, u"Fair"_s);
    far.start = QDateTime(QDate(9999, 12, 31), QTime(23, 59));
    // One hour after 23:59 on December 31, 9999 is already in the year 10000. The start alone
    // would still be in range.
    far.end = far.start.addSecs(3600);
    view->add(far);
    EXPECT_TRUE(view->model().added().isEmpty());
    ASSERT_TRUE(view->alert());
    EXPECT_EQ(view->alert()->title, u"Couldn't Add the Event"_s);
    EXPECT_EQ(
        view->alert()->message,
        u"The event could not be saved, because its dates lie outside the years 1 to 9999."_s);
}

TEST_F(ImageEventsViewTest, RefusedWritesKeepTheRowsAsTheyAre)
{
    auto view = withResults({draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s),
                             draft(u"Talk"_s, u"2026-05-04"_s, u"11:00"_s)});
    // The folder locked below belongs to this calendar, so the adds have to go there.
    view->setCalendarID(u"local/cal"_s);
    {
        LockedFolder locked(m_db.path(u"local/cal"_s));
        // Without a working lock the writes would succeed and the checks would fail for the wrong
        // reason.
        if (!locked.isLocked())
            GTEST_SKIP() << "the folder could not be locked";
        // Both adds of "Add All" fail; one alert shows, with the last message.
        QTest::mouseClick(view->findChild<QPushButton *>(u"addAll"_s), Qt::LeftButton);
        EXPECT_TRUE(view->model().added().isEmpty());
        ASSERT_TRUE(view->alert());
        EXPECT_EQ(view->alert()->title, u"Couldn't Add the Event"_s);
        EXPECT_FALSE(view->alert()->message.isEmpty());
        // Both rows keep their "Add" button, so the user can try again.
        EXPECT_EQ(view->findChildren<QPushButton *>(u"add"_s).size(), 2);
    }
    ASSERT_TRUE(alertBox(*view));
    // Two writes failed, yet only one box exists, and it shows the message the sheet holds.
    EXPECT_EQ(view->findChildren<QMessageBox *>(u"alert"_s).size(), 1);
    EXPECT_EQ(alertBox(*view)->informativeText(), view->alert()->message);
    alertBox(*view)->accept();
    QApplication::processEvents();
    EXPECT_FALSE(view->alert());

    // The lock ended with its block, so this write goes through.
    view->add(titled(*view, u"Talk"_s));
    ASSERT_EQ(view->model().added().size(), 1);
    const QString talk = view->model().added().value(titled(*view, u"Talk"_s).id);
    {
        // A removal the database refuses keeps the mark: the event is still there.
        LockedFolder locked(m_db.path(u"local/cal"_s));
        view->remove(titled(*view, u"Talk"_s));
        EXPECT_EQ(view->model().added().size(), 1);
        ASSERT_TRUE(view->alert());
        EXPECT_EQ(view->alert()->title, u"Couldn't Remove the Event"_s);
        EXPECT_TRUE(view->findChild<QLabel *>(u"added"_s));
    }
    // Delete on the added row removes its event.
    QWidget *row = view->findChild<QLabel *>(u"added"_s)->parentWidget();
    // The key goes to the row's button, found through its "added" mark, since the other row has no
    // mark.
    QTest::keyClick(row->findChild<QAbstractButton *>(u"suggestion"_s), Qt::Key_Delete);
    EXPECT_TRUE(view->model().added().isEmpty());
    // The event itself is gone from the store, not just the mark in the sheet.
    EXPECT_FALSE(m_store->ek().event(talk));
    EXPECT_EQ(view->findChildren<QPushButton *>(u"add"_s).size(), 2);
}

TEST_F(ImageEventsViewTest, EditsFollowTheEditorsOutcome)
{
    auto view = withResults({draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s)});
    const EventSuggestion fair = titled(*view, u"Fair"_s);

    // Not added: the editor gets a prefilled new event; a cancel saves and marks nothing.
    view->edit(fair);
    ASSERT_EQ(m_edited.size(), 1);
    EXPECT_TRUE(m_edited.at(0).event.isNew());
    EXPECT_EQ(m_edited.at(0).event.title(), u"Fair"_s);
    m_edited.at(0).done(ekui::EditAction::Canceled, m_edited.at(0).event);
    EXPECT_TRUE(view->model().added().isEmpty());

    view->add(fair);
    const QString first = view->model().added().value(fair.id);
    ASSERT_FALSE(first.isEmpty());
    view->edit(fair);
    ASSERT_EQ(m_edited.size(), 2);
    // Once added, the editor gets the saved event instead of a new one, so that saving can't
    // create a second.
    EXPECT_EQ(m_edited.at(1).event.eventIdentifier(), first);

    // Saved into another calendar: the row follows the event's new identifier.
    caldb::Event moved = m_edited.at(1).event;
    moved.setCalendar(m_store->ek().calendar(u"local/cal"_s));
    ASSERT_TRUE(m_store->ek().save(moved, caldb::Span::ThisEvent));
    // Moving an event to another calendar changes its identifier. A mark that kept the old one
    // would point to nothing.
    ASSERT_NE(moved.eventIdentifier(), first);
    m_edited.at(1).done(ekui::EditAction::Saved, moved);
    EXPECT_EQ(view->model().added().value(fair.id), moved.eventIdentifier());

    // Deleted in the editor: the row reads "Add" again.
    view->edit(fair);
    ASSERT_EQ(m_edited.size(), 3);
    // The test deletes nothing in the store itself: the reported outcome is what makes the row
    // offer "Add" again.
    m_edited.at(2).done(ekui::EditAction::Deleted, m_edited.at(2).event);
    EXPECT_TRUE(view->model().added().isEmpty());
    EXPECT_TRUE(view->findChild<QPushButton *>(u"add"_s));
}

// A row follows what the editor saved, whether its suggestion was added before or in the
// editor; the earliest start handed back on closing is the saved one.
TEST_F(ImageEventsViewTest, ARowShowsWhatTheEditorSaved)
{
    // In the Paris zone, so that the change to New York below shows whether the row takes over the
    // zone as well.
    EventDraft fair = draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s, u"Europe/Paris"_s);
    fair.location = u"Town Hall"_s;
    auto view = withResults({fair, draft(u"Talk"_s, u"2026-05-04"_s, u"11:00"_s)});
    view->resize(440, 620);
    QApplication::processEvents();
    // Finds the title's label and climbs to the first parent that carries a suggestion id. Returns
    // null if no row has that title.
    const auto rowOf = [&view](const QString &title) -> QWidget * {
        for (auto *label : view->findChildren<QLabel *>(u"suggestionTitle"_s)) {
            if (label->text() != title)
                continue;
            // Up to the row: the editor's button and its mark or "Add" button.
            for (QWidget *row = label; row; row = row->parentWidget()) {
                if (row->property("suggestionId").isValid())
                    return row;
            }
        }
        return nullptr;
    };
    // A missing row or label gives "(none)", so a check fails with a readable text instead of a
    // crash.
    const auto texts = [](QWidget *row, const QString &name) {
        auto *label = row ? row->findChild<QLabel *>(name) : nullptr;
        return label ? label->text() : u"(none)"_s;
    };

    // A click on the row opens the editor on a new event filled from the suggestion.
    QWidget *row = rowOf(u"Fair"_s);
    ASSERT_TRUE(row);
    auto *button = row->findChild<QAbstractButton *>(u"suggestion"_s);
    const QPoint centre = button->mapTo(view.get(), button->rect().center());
    // Makes sure that the click lands on the button and not on a label lying over it.
    ASSERT_EQ(view->childAt(centre), button);
    // Sent to the window rather than to the button, so Qt picks the widget under the point, as
    // with a real click.
    QTest::mouseClick(view->windowHandle(), Qt::LeftButton, {}, centre);
    ASSERT_EQ(m_edited.size(), 1);
    // A copy, changed and saved the way the editor would do it. The callback only reports the
    // result, so the save has to come first.
    caldb::Event edited = m_edited.at(0).event;
    ASSERT_TRUE(edited.isNew());
    edited.setTitle(u"Spring Fair"_s);
    edited.setLocation(u"Market Square"_s);
    edited.setTimeZone(QTimeZone("America/New_York"));
    edited.setStartDate(QDateTime(QDate(2026, 5, 2), QTime(15, 0), QTimeZone("America/New_York")));
    // 90 minutes after 15:00, so the event ends at 16:30.
    edited.setEndDate(edited.startDate().addSecs(90 * 60));
    ASSERT_TRUE(m_store->ek().save(edited, caldb::Span::ThisEvent));
    m_edited.at(0).done(ekui::EditAction::Saved, edited);

    // Looked up again by the new title, because the row found earlier may have been replaced when
    // the sheet took over the change.
    row = rowOf(u"Spring Fair"_s);
    ASSERT_TRUE(row);
    EXPECT_EQ(texts(row, u"suggestionLocation"_s), u"Market Square"_s);
    EXPECT_TRUE(texts(row, u"suggestionWhen"_s).contains(u"3:00"_s))
        << qPrintable(texts(row, u"suggestionWhen"_s));
    EXPECT_TRUE(texts(row, u"suggestionWhen"_s).contains(u"May 2"_s));
    EXPECT_TRUE(row->findChild<QLabel *>(u"added"_s));
    const EventSuggestion shown = titled(*view, u"Spring Fair"_s);
    EXPECT_EQ(view->model().added().value(shown.id), edited.eventIdentifier());
    EXPECT_FALSE(shown.timeZone); // New York is the user's zone

    // Edited again, now that it is added: the row follows the event once more.
    view->edit(shown);
    ASSERT_EQ(m_edited.size(), 2);
    caldb::Event again = m_edited.at(1).event;
    // The same identifier: this time the saved event is edited.
    EXPECT_EQ(again.eventIdentifier(), edited.eventIdentifier());
    again.setLocation(u"Library, 2nd floor"_s);
    ASSERT_TRUE(m_store->ek().save(again, caldb::Span::ThisEvent));
    m_edited.at(1).done(ekui::EditAction::Saved, again);
    EXPECT_EQ(texts(rowOf(u"Spring Fair"_s), u"suggestionLocation"_s), u"Library, 2nd floor"_s);
    QFile file(again.itemPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // iCalendar escapes a comma in a text with a backslash, so the file differs from what the row
    // shows.
    EXPECT_TRUE(file.readAll().contains("LOCATION:Library\\, 2nd floor"));

    // A cancel changes nothing.
    view->edit(titled(*view, u"Talk"_s));
    ASSERT_EQ(m_edited.size(), 3);
    // The changed title reaches the callback together with the cancel and must be ignored.
    caldb::Event cancelled = m_edited.at(2).event;
    cancelled.setTitle(u"Not this"_s);
    m_edited.at(2).done(ekui::EditAction::Canceled, cancelled);
    EXPECT_TRUE(rowOf(u"Talk"_s));

    view->close();
    ASSERT_EQ(m_closed.size(), 1);
    // The start saved in the editor, May 2, and not May 3, which the draft had named.
    EXPECT_EQ(m_closed.at(0), edited.startDate());
}

// An all-day event saved in the editor ends, as a suggestion, at the midnight after its last
// day, whichever way the editor set its end.
TEST(ImageEventsViewSaved, AllDayEndsAtTheMidnightAfterItsLastDay)
{
    EventSuggestion suggestion;
    suggestion.id = QUuid::createUuid();
    suggestion.title = u"Fair"_s;
    // An all-day event belongs to no zone, so the zone set here must be gone from the result.
    suggestion.timeZone = QTimeZone("Europe/Paris");
    const QDateTime start(QDate(2026, 5, 5), QTime(0, 0), Qt::LocalTime);
    const QDateTime afterLast(QDate(2026, 5, 7), QTime(0, 0), Qt::LocalTime);
    // The end may be given as midnight of May 7 or as 23:59:59 on May 6. Both mean that May 6 is
    // the last day, and both must give midnight of May 7.
    for (const QDateTime &end : {afterLast, afterLast.addSecs(-1)}) {
        caldb::Event event;
        event.setTitle(u"  "_s);
        event.setAllDay(true);
        event.setStartDate(start);
        event.setEndDate(end);
        // Only the id, and a title in place of a blank one, come from the suggestion; the dates
        // come from the event.
        const EventSuggestion saved = ImageEventsView::saved(suggestion, event);
        EXPECT_EQ(saved.id, suggestion.id);
        EXPECT_EQ(saved.title, u"Fair"_s); // a title left empty keeps the one found
        EXPECT_TRUE(saved.isAllDay);
        EXPECT_EQ(saved.start, start);
        EXPECT_EQ(saved.end, afterLast);
        EXPECT_FALSE(saved.timeZone);
        EXPECT_FALSE(saved.location);
    }
}

// Through the event editor itself: an event moved to another calendar there keeps its row
// marked, under the identifier it has now.
TEST_F(ImageEventsViewTest, TheEditorsMoveToAnotherCalendarIsRemembered)
{
    auto view = withResults({draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s)}, true);
    const EventSuggestion fair = titled(*view, u"Fair"_s);
    view->setCalendarID(u"icloud/home"_s);
    view->add(fair);
    const QString first = view->model().added().value(fair.id);
    // Here the identifier begins with that of the calendar, which is how the test sees where the
    // event lies.
    ASSERT_TRUE(first.startsWith(u"icloud/home/"_s));

    view->edit(fair);
    // The real dialog is a child of the sheet and stays open without blocking, so the test can
    // work its controls.
    auto *editor = view->findChild<ekui::EventEditDialog *>();
    ASSERT_TRUE(editor);
    auto *calendars = editor->findChild<QComboBox *>(u"editorCalendar"_s);
    const int local = calendars->findData(u"local/cal"_s, Qt::UserRole);
    // findData() gives -1 if the calendar isn't offered, and selecting that would clear the
    // choice.
    ASSERT_GE(local, 0);
    calendars->setCurrentIndex(local);
    QTest::mouseClick(editor->findChild<QPushButton *>(u"editorSave"_s), Qt::LeftButton);
    QApplication::processEvents();
    const QString now = view->model().added().value(fair.id);
    EXPECT_TRUE(now.startsWith(u"local/cal/"_s)) << qPrintable(now);
    EXPECT_TRUE(m_store->ek().event(now));
    // The event was moved and not copied: nothing is left under the old identifier.
    EXPECT_FALSE(m_store->ek().event(first));
}

TEST_F(ImageEventsViewTest, OnlyTheCloseButtonHandsBackTheEarliestAddedStart)
{
    // The earliest of the three, Walk on April 28, isn't added in the first part, so it must not
    // count there.
    const QList<EventDraft> drafts{draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s),
                                   draft(u"Talk"_s, u"2026-05-01"_s, u"11:00"_s),
                                   draft(u"Walk"_s, u"2026-04-28"_s, u"08:00"_s)};
    {
        auto view = withResults(drafts);
        view->add(titled(*view, u"Fair"_s));
        view->add(titled(*view, u"Talk"_s));
        testing_support::clickAt(*view->findChild<QToolButton *>(u"imageEventsClose"_s));
        ASSERT_EQ(m_closed.size(), 1);
        // Talk on May 1 comes before Fair on May 3, although it was added later.
        EXPECT_EQ(m_closed.at(0), titled(*view, u"Talk"_s).start);
        EXPECT_FALSE(view->isVisible());
    }
    {
        auto view = withResults(drafts);
        view->add(titled(*view, u"Walk"_s));
        QTest::keyClick(view.get(), Qt::Key_Escape);
        EXPECT_FALSE(view->isVisible());
        // Still the one entry from before: Escape hides the sheet without calling back, even
        // though an event was added.
        EXPECT_EQ(m_closed.size(), 1);
    }
    {
        auto view = withResults(drafts);
        view->close();
        ASSERT_EQ(m_closed.size(), 2);
        // Closing without any added event does call back, but with no date.
        EXPECT_FALSE(m_closed.at(1));
    }
}

// In every phase a click on the × closes the sheet, and every control of the bar and the
// page takes a press where it is drawn.
TEST_F(ImageEventsViewTest, TheCloseButtonTakesAClickInEveryPhase)
{
    // One row per page of the sheet: what the engine answers, the text to search, if any, and
    // whether the search may end before the checks.
    struct PhaseCase {
        const char *page;
        QList<EventDraft> drafts;
        std::optional<QString> failure;
        std::optional<QString> text; // handed to the model; the search is held while it runs
        bool settled;
    };
    const QList<EventDraft> two{draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s),
                                draft(u"Talk"_s, u"2026-05-01"_s, u"11:00"_s)};
    const PhaseCase cases[] = {
        {"chooser", {}, std::nullopt, std::nullopt, true},
        {"progress", two, std::nullopt, u"Fair on May 3"_s, false},
        {"failure", {}, u"The model server isn't running."_s, u"Fair on May 3"_s, true},
        {"results", two, std::nullopt, u"Fair on May 3"_s, true},
    };
    for (const PhaseCase &row : cases) {
        SCOPED_TRACE(row.page);
        m_closed.clear();
        m_engine->drafts = row.drafts;
        m_engine->failure = row.failure;
        auto view = open();
        {
            // Locked only for the row that has to stay in progress: the worker then waits for the
            // engine and the phase can't move on. The lock is not recursive, so nothing run on
            // this thread in the meantime may call the engine.
            std::unique_lock hold(m_engine->mutex, std::defer_lock);
            if (!row.settled)
                hold.lock();
            if (row.text)
                view->model().use(*row.text);
            if (row.settled)
                settle(*view);
            ASSERT_EQ(page(*view), QLatin1StringView(row.page));
            // An empty list means that no control lies under another. Comparing whole lists prints
            // the names of those that do.
            EXPECT_EQ(testing_support::coveredControls(*view), QStringList());
            auto *close = view->findChild<QToolButton *>(u"imageEventsClose"_s);
            EXPECT_TRUE(testing_support::takesPressAtCentre(*close));
            testing_support::clickAt(*close);
            EXPECT_FALSE(view->isVisible());
            // The list was emptied at the start of the round, so this counts the one click.
            EXPECT_EQ(m_closed.size(), 1);
        }
        // The lock is gone by now, so a held search can end before its sheet is destroyed.
        settle(*view);
    }
    // With two events to add, "Add All" shows in the bar and takes a click there.
    auto view = withResults(two);
    auto *addAll = view->findChild<QPushButton *>(u"addAll"_s);
    ASSERT_TRUE(addAll->isVisible());
    testing_support::clickAt(*addAll);
    EXPECT_EQ(view->model().added().size(), 2);
}

// Every control Tab reaches on the chooser and the results says what it is.
TEST_F(ImageEventsViewTest, EveryControlTheKeyboardReachesHasAName)
{
    // Returns the controls without a name as object name and class, so a failure says which ones
    // they are.
    const auto unnamed = [](QWidget &view) {
        QStringList found;
        for (QWidget *widget : view.findChildren<QWidget *>()) {
            // Passes over what Tab doesn't reach and what is hidden, such as the controls of the
            // other pages.
            if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(&view))
                continue;
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
            // A control without any accessibility interface counts as unnamed, and so does one
            // whose name is blank.
            if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
                found.append(widget->objectName() + u'/' + widget->metaObject()->className());
        }
        return found;
    };
    auto chooser = open();
    EXPECT_EQ(unnamed(*chooser), QStringList());
    auto results = withResults({draft(u"Fair"_s, u"2026-05-03"_s, u"10:00"_s)});
    EXPECT_EQ(unnamed(*results), QStringList());
}

TEST_F(ImageEventsViewTest, Screenshots)
{
    EventDraft fair = draft(u"Spring Fair"_s, u"2026-05-03"_s, u"10:00"_s);
    fair.location = u"Town Hall, 12 Market Street"_s;
    fair.notes = u"Bring a bag for the book stall."_s;
    // A timed event with place and notes, one in another zone and one lasting all day, so the
    // picture shows the different forms of a row.
    const QList<EventDraft> drafts{
        fair, draft(u"Call with Lyon"_s, u"2026-05-07"_s, u"09:00"_s, u"Europe/Paris"_s),
        draft(u"Garden day"_s, u"2026-05-09"_s)};
    for (const bool dark : {false, true}) {
        const char *suffix = dark ? "dark" : "light";
        // Set for the whole application before the sheets are created, so each is built in these
        // colours.
        QApplication::setPalette(testing_support::screenshotPalette(dark));
        {
            auto view = open();
            view->resize(440, 620);
            QApplication::processEvents();
            EXPECT_TRUE(testing_support::saveScreenshot(
                view->grab().toImage(), u"image-events-chooser-%1.png"_s.arg(suffix)));
        }
        {
            auto view = withResults(drafts);
            view->resize(440, 620);
            view->setCalendarID(u"local/cal"_s);
            // One of the three is added, so the picture shows both a mark and "Add" buttons.
            view->add(titled(*view, u"Garden day"_s));
            QApplication::processEvents();
            EXPECT_TRUE(testing_support::saveScreenshot(
                view->grab().toImage(), u"image-events-results-%1.png"_s.arg(suffix)));
            // A narrow sheet wraps its texts; a wide one keeps its rows readable.
            for (const auto &[width, name] : {std::pair{320, "narrow"}, std::pair{760, "wide"}}) {
                view->resize(width, 620);
                QApplication::processEvents();
                EXPECT_TRUE(testing_support::saveScreenshot(
                    view->grab().toImage(),
                    u"image-events-results-%1-%2.png"_s.arg(QLatin1String(name), suffix)));
            }
            // Back to the usual size for the failure picture, after the narrow and the wide one.
            view->resize(440, 620);
            m_engine->failure = u"The model server on this computer has no model loaded."_s;
            view->model().use(QList<ImageEventsModel::Picture>{{picture()}});
            settle(*view);
            // Without this the dark round would start with an unavailable model, and withResults()
            // would fail there.
            m_engine->failure.reset();
            EXPECT_TRUE(testing_support::saveScreenshot(
                view->grab().toImage(), u"image-events-failure-%1.png"_s.arg(suffix)));
        }
    }
    // Gives the application its default colours back, so that later tests don't run in the dark
    // ones.
    QApplication::setPalette(QPalette());
}

} // namespace
