#include "DocumentScanner.h"
#include "Defaults/UserDefaults.h"
#include "EventFinderSettingsSection.h"
#include "SaneScanner.h"
#include "ScopedEnvironment.h"
#include "ScreenshotPalette.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <optional>

#include <dlfcn.h>

namespace {

using namespace Qt::StringLiterals;
using testing_support::ScopedEnvironment;

// The private folder SANE reads its configuration from. SANE looks SANE_CONFIG_DIR up once
// per process, so the whole program shares one folder and the tests rewrite its files; the
// variable is restored when the program ends.
class SaneConfigFolder {
public:
    static SaneConfigFolder &instance()
    {
        static SaneConfigFolder folder;
        return folder;
    }
    void write(const char *name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

private:
    SaneConfigFolder()
    {
        // Kept loaded after SANE lets go of it, so that what it leaks on a cancel (see
        // tests/lsan.supp) is reported under its name.
        dlopen(QUILLMERE_SANE_BACKENDS_DIR "/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
        // No trailing colon: the system's configuration is not read after ours.
        m_environment.set("SANE_CONFIG_DIR", m_dir.path().toUtf8());
        write("dll.conf", {});
    }
    QTemporaryDir m_dir;
    ScopedEnvironment m_environment;
};

// The backend keeps a setting from one configuration to the next unless it is given again, so
// every test starts from these.
const QByteArray kDefaults = "number_of_devices 1\nresolution 50\ntest-picture \"Solid black\"\n"
                             "mode Gray\ndepth 8\nthree-pass false\nread-status-code \"Default\"\n"
                             "read-limit false\nread-delay false\nscan-source \"Flatbed\"\n";

// SANE's "test" backend as the machine's only scanner while it lives; `settings` are lines of
// its test.conf. Not enabled, there is no scanner at all.
class TestScanner {
public:
    explicit TestScanner(const QByteArray &settings, bool enabled = true)
    {
        SaneConfigFolder &folder = SaneConfigFolder::instance();
        folder.write("test.conf", kDefaults + settings);
        folder.write("dll.conf", enabled ? "test\n" : "");
    }
    ~TestScanner() { SaneConfigFolder::instance().write("dll.conf", {}); }
    TestScanner(const TestScanner &) = delete;
    TestScanner &operator=(const TestScanner &) = delete;
};

const QByteArray kFeeder = "scan-source \"Automatic Document Feeder\"\n";
const QByteArray kFlatbed = "scan-source \"Flatbed\"\n";
// Slow reads of a few bytes each, so a scan is still running when the test acts on it.
const QByteArray kSlowReads =
    "read-limit true\nread-limit-size 64\nread-delay true\nread-delay-duration 20000\n";

struct ScanRun {
    int calls = 0;
    QList<QImage> pages;
    bool closedBeforeCall = false;
    std::optional<int> result; // the dialog's result once it finished
};

// Opens the dialog on a window, waits for it to list the scanner, presses Scan and waits for
// it to close.
ScanRun scanThroughDialog()
{
    ScanRun run;
    QWidget window;
    window.show();
    QPointer<DocumentScanner> dialog;
    dialog = new DocumentScanner(
        [&run, &dialog](const QList<QImage> &pages) {
            ++run.calls;
            run.pages = pages;
            run.closedBeforeCall = dialog && !dialog->isVisible();
        },
        &window);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    QSignalSpy listed(dialog.data(), &DocumentScanner::scannersListed);
    QSignalSpy finished(dialog.data(), &QDialog::finished);
    dialog->open();
    EXPECT_TRUE(listed.wait(20000));
    auto *scan = dialog->findChild<QPushButton *>(u"scanButton"_s);
    EXPECT_TRUE(scan && scan->isEnabled());
    if (!scan || !scan->isEnabled())
        return run;
    scan->click();
    EXPECT_TRUE(finished.wait(60000));
    if (!finished.isEmpty())
        run.result = finished.first().first().toInt();
    delete dialog;
    return run;
}

bool findsScanners()
{
    std::optional<bool> answer;
    QObject context;
    DocumentScanner::findScanners(&context, [&answer](bool found) { answer = found; });
    EXPECT_FALSE(answer.has_value()) << "answers later, on the main thread";
    EXPECT_TRUE(QTest::qWaitFor([&answer] { return answer.has_value(); }, 20000));
    return answer.value_or(false);
}

TEST(DocumentScannerTest, FindsAScannerOnlyWhenABackendOffersOne)
{
    {
        TestScanner scanner(kFeeder);
        EXPECT_TRUE(findsScanners());
        const QList<SaneScanner::Device> devices = SaneScanner::devices();
        ASSERT_EQ(devices.size(), 1);
        EXPECT_EQ(devices.first().name, "test:0");
    }
    {
        TestScanner none({}, false);
        EXPECT_FALSE(findsScanners());
    }
}

TEST(DocumentScannerTest, AnAnswerForAContextThatIsGoneIsDropped)
{
    TestScanner scanner(kFeeder);
    bool told = false;
    {
        QObject context;
        DocumentScanner::findScanners(&context, [&told](bool) { told = true; });
    }
    // The lock is free once the look has ended; events queued by then have been delivered.
    (void)SaneScanner::devices();
    QTest::qWait(50);
    EXPECT_FALSE(told);
}

TEST(DocumentScannerTest, ScansTheFeederUntilItIsEmptyThenClosesAndHandsThePagesOver)
{
    TestScanner scanner(kFeeder + "mode Gray\ndepth 8\n");
    const ScanRun run = scanThroughDialog();
    EXPECT_EQ(run.result, QDialog::Accepted);
    ASSERT_EQ(run.calls, 1);
    EXPECT_TRUE(run.closedBeforeCall);
    // The test backend's feeder holds ten sheets; the scan asks for 300 dpi.
    ASSERT_EQ(run.pages.size(), 10);
    for (const QImage &page : run.pages) {
        EXPECT_EQ(page.format(), QImage::Format_Grayscale8);
        EXPECT_EQ(page.width(), 944); // 80 mm at 300 dpi
        EXPECT_EQ(page.pixel(10, 10), qRgb(0, 0, 0));
    }
}

TEST(DocumentScannerTest, ScansEachKindOfFrame)
{
    struct Case {
        const char *name;
        QByteArray settings;
        int pages;
        QImage::Format format;
        QRgb pixel;
    };
    const Case cases[] = {
        {"flatbed colour: one page", kFlatbed + "mode Color\ntest-picture \"Solid white\"\n", 1,
         QImage::Format_RGB888, qRgb(255, 255, 255)},
        {"feeder line art: set bits are black", kFeeder + "mode Gray\ndepth 1\n", 10,
         QImage::Format_Mono, qRgb(0, 0, 0)},
        {"three-pass colour frames make one page",
         kFlatbed + "mode Color\nthree-pass true\ntest-picture \"Solid white\"\n", 1,
         QImage::Format_RGB888, qRgb(255, 255, 255)},
        {"three-pass line art: set bits are bright",
         kFlatbed + "mode Color\nthree-pass true\ndepth 1\ntest-picture \"Solid white\"\n", 1,
         QImage::Format_RGB888, qRgb(255, 255, 255)},
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.name);
        TestScanner scanner(one.settings);
        const std::atomic_bool stop = false;
        const SaneScanner::Scan scan = SaneScanner::scan("test:0", stop);
        ASSERT_EQ(scan.outcome, SaneScanner::Scan::Outcome::scanned);
        ASSERT_EQ(scan.pages.size(), one.pages);
        EXPECT_EQ(scan.pages.first().format(), one.format);
        EXPECT_EQ(scan.pages.first().pixel(5, 5), one.pixel);
    }
}

TEST(DocumentScannerTest, AnEmptyFeederHandsOverNoPages)
{
    TestScanner scanner(kFeeder + "read-status-code \"SANE_STATUS_NO_DOCS\"\n");
    const ScanRun run = scanThroughDialog();
    EXPECT_EQ(run.result, QDialog::Accepted);
    EXPECT_EQ(run.calls, 1);
    EXPECT_TRUE(run.pages.isEmpty());
}

TEST(DocumentScannerTest, AFailureClosesWithoutHandingAnythingOver)
{
    for (const char *status : {"SANE_STATUS_JAMMED", "SANE_STATUS_COVER_OPEN"}) {
        SCOPED_TRACE(status);
        TestScanner scanner(kFeeder + "read-status-code \"" + status + "\"\n");
        const ScanRun run = scanThroughDialog();
        EXPECT_EQ(run.result, QDialog::Rejected);
        EXPECT_EQ(run.calls, 0);
    }
}

TEST(DocumentScannerTest, CancelStopsARunningScan)
{
    TestScanner scanner(kFeeder + kSlowReads);
    QWidget window;
    int calls = 0;
    auto *dialog = new DocumentScanner([&calls](const QList<QImage> &) { ++calls; }, &window);
    QSignalSpy listed(dialog, &DocumentScanner::scannersListed);
    QSignalSpy finished(dialog, &QDialog::finished);
    dialog->open();
    ASSERT_TRUE(listed.wait(20000));
    dialog->findChild<QPushButton *>(u"scanButton"_s)->click();
    QTest::qWait(100);
    // Not on Qt's shared pool: the application waits for that without end when it quits, so a
    // backend blocking there would keep it from quitting.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(0));
    dialog->findChild<QPushButton *>(u"scanCancel"_s)->click();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toInt(), QDialog::Rejected);
    // Waits for the worker to let go of SANE, then for its answer to arrive.
    (void)SaneScanner::devices();
    QTest::qWait(50);
    EXPECT_EQ(calls, 0);
    delete dialog;
}

TEST(DocumentScannerTest, WithoutAScannerTheDialogCannotScan)
{
    TestScanner none({}, false);
    QWidget window;
    DocumentScanner dialog([](const QList<QImage> &) {}, &window);
    QSignalSpy listed(&dialog, &DocumentScanner::scannersListed);
    ASSERT_TRUE(listed.wait(20000));
    EXPECT_FALSE(dialog.findChild<QPushButton *>(u"scanButton"_s)->isEnabled());
    EXPECT_EQ(dialog.findChild<QLabel *>(u"scanStatus"_s)->text(),
              u"No scanner was found on this computer."_s);
}

TEST(DocumentScannerTest, NamesTheScannerInLightAndDark)
{
    TestScanner scanner(kFeeder);
    for (const bool dark : {false, true}) {
        QWidget window;
        DocumentScanner dialog([](const QList<QImage> &) {}, &window);
        dialog.setPalette(testing_support::screenshotPalette(dark));
        QSignalSpy listed(&dialog, &DocumentScanner::scannersListed);
        ASSERT_TRUE(listed.wait(20000));
        EXPECT_EQ(dialog.findChild<QComboBox *>(u"scannerChoice"_s)->currentText(),
                  u"Noname frontend-tester"_s);
        EXPECT_TRUE(dialog.findChild<QPushButton *>(u"scanButton"_s)->isEnabled());
        dialog.adjustSize();
        EXPECT_TRUE(testing_support::saveScreenshot(
            dialog.grab().toImage(), dark ? u"scanner-dark.png"_s : u"scanner-light.png"_s));
    }
}

TEST(DocumentScannerTest, FramesBecomeImages)
{
    using SaneScanner::FrameLayout;
    struct Case {
        const char *name;
        FrameLayout layout;
        QByteArray data;
        std::optional<QSize> size; // nothing: no image
        QList<QRgb> firstRow;
    };
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    const Case cases[] = {
        {"line art, most significant bit first",
         {false, 1, 4, 1},
         QByteArray("\xa0\x50", 2),
         QSize(4, 2),
         {black, white, black, white}},
        {"gray lines padded past their pixels",
         {false, 8, 2, 4},
         QByteArray("\x10\x20\xff\xff\x30\x40\xff\xff", 8),
         QSize(2, 2),
         {qRgb(0x10, 0x10, 0x10), qRgb(0x20, 0x20, 0x20)}},
        {"a partial last line is dropped",
         {false, 8, 2, 2},
         QByteArray("\x00\x00\x7f", 3),
         QSize(2, 1),
         {black, black}},
        {"rgb", {true, 8, 1, 3}, QByteArray("\x01\x02\x03", 3), QSize(1, 1), {qRgb(1, 2, 3)}},
        {"16-bit rgb keeps the high bytes",
         {true, 16, 1, 6},
         QByteArray("\x00\x11\x00\x22\x00\x33", 6),
         QSize(1, 1),
         {qRgb(0x11, 0x22, 0x33)}},
        {"no whole line", {false, 8, 4, 4}, QByteArray("\x00\x00", 2), std::nullopt, {}},
        {"a line shorter than its pixels", {true, 8, 4, 4}, QByteArray(8, '\0'), std::nullopt, {}},
        {"an unknown depth", {false, 4, 2, 1}, QByteArray(2, '\0'), std::nullopt, {}},
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.name);
        const std::optional<QImage> image = SaneScanner::imageFromFrame(one.layout, one.data);
        ASSERT_EQ(image.has_value(), one.size.has_value());
        if (!image)
            continue;
        EXPECT_EQ(image->size(), *one.size);
        for (int x = 0; x < one.firstRow.size(); ++x)
            EXPECT_EQ(image->pixel(x, 0), one.firstRow.at(x)) << "x " << x;
    }
}

// ---- The settings section

using Availability = AppleIntelligence::Status::Availability;

TEST(EventFinderSettingsSectionTest, ShowsEachAvailability)
{
    const std::pair<Availability, QString> cases[] = {
        {Availability::available, u"Available"_s},
        {Availability::notRunning, u"Not running"_s},
        {Availability::turnedOff, u"Turned off"_s},
        {Availability::gettingReady, u"Getting ready"_s},
        {Availability::unavailable, u"Unavailable"_s},
    };
    QTemporaryDir dir;
    ScopedStandardUserDefaults defaults(dir.filePath(u"defaults.ini"_s));
    for (const auto &[availability, text] : cases) {
        SCOPED_TRACE(text.toStdString());
        EventFinderSettingsSection section([availability] {
            return AppleIntelligence::Status{availability, u"Why."_s};
        });
        auto *value = section.findChild<QLabel *>(u"eventFinderAvailability"_s);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->text(), text);
        EXPECT_EQ(value->accessibleName(), u"On-device model"_s);
    }
}

TEST(EventFinderSettingsSectionTest, FollowsTheStatusAfterItIsShown)
{
    QTemporaryDir dir;
    ScopedStandardUserDefaults defaults(dir.filePath(u"defaults.ini"_s));
    int reads = 0;
    Availability current = Availability::unavailable;
    EventFinderSettingsSection section([&] {
        ++reads;
        return AppleIntelligence::Status{current, {}};
    });
    section.show();
    const int readsWhenShown = reads;
    current = Availability::available;
    auto *value = section.findChild<QLabel *>(u"eventFinderAvailability"_s);
    EXPECT_TRUE(QTest::qWaitFor([value] { return value->text() == u"Available"_s; }, 5000));
    EXPECT_GT(reads, readsWhenShown);
}

TEST(EventFinderSettingsSectionTest, TheServerAddressIsStoredWhenEditingFinishes)
{
    QTemporaryDir dir;
    ScopedStandardUserDefaults defaults(dir.filePath(u"defaults.ini"_s));
    const QString key = u"eventFinderModelServer"_s;
    int reads = 0;
    EventFinderSettingsSection section([&reads] {
        ++reads;
        return AppleIntelligence::Status{Availability::turnedOff, {}};
    });
    auto *edit = section.findChild<QLineEdit *>(u"eventFinderModelServer"_s);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text(), u"http://127.0.0.1:8080"_s);
    EXPECT_EQ(edit->accessibleName(), u"Model server"_s);

    Q_EMIT edit->editingFinished(); // unchanged: nothing is written
    EXPECT_FALSE(defaults.defaults().string(key).has_value());

    const int readsBefore = reads;
    edit->setText(u" http://127.0.0.1:9090 "_s);
    Q_EMIT edit->editingFinished();
    EXPECT_EQ(defaults.defaults().string(key), u"http://127.0.0.1:9090"_s);
    EXPECT_GT(reads, readsBefore) << "the status is shown again";

    edit->clear();
    Q_EMIT edit->editingFinished();
    EXPECT_EQ(defaults.defaults().string(key), QString()) << "empty turns the model off";

    EventFinderSettingsSection reopened([] { return AppleIntelligence::Status{}; });
    EXPECT_TRUE(reopened.findChild<QLineEdit *>(u"eventFinderModelServer"_s)->text().isEmpty());
}

} // namespace
