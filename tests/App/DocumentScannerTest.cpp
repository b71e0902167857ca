/*
 * Runs document scanning against SANE's "test" backend, whose configuration each test writes, and
 * then checks the settings section for the event finder's model. A scan runs in a helper process
 * that reports pages as a byte stream, so one group of tests drives the dialog or SaneScanner with
 * the real helper, and another swaps in a shell script or feeds bytes straight to ScanReader.
 * Configuration folder and environment belong to the whole process, so tests sharing a process
 * must run one after another. A test declares its TestScanner first: the helper reads the
 * configuration when it starts, and the destructor waits for helpers to end before it removes the
 * scanner.
 */
#include "DocumentScanner.h"
#include "Defaults/UserDefaults.h"
#include "EventFinderSettingsSection.h"
#include "LoopbackModelServer.h"
#include "SaneScanner.h"
#include "SaneWire.h"
#include "ScopedEnvironment.h"
#include "ScreenshotPalette.h"
#include "SystemLanguageModel.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtEndian>

#include <csignal>
#include <future>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;
using testing_support::ScopedEnvironment;

// The private folder SANE reads its configuration from, and the scanner helper this build
// made. The whole program shares one folder and the tests rewrite its files; the variables are
// restored when the program ends.
class SaneConfigFolder {
public:
    // Built on first use, so both variables are in place before the first TestScanner has written
    // its files and any helper is started for it.
    static SaneConfigFolder &instance()
    {
        static SaneConfigFolder folder;
        return folder;
    }
    // Truncating drops whatever an earlier test left in the file. A failed ASSERT returns from
    // this function alone, and the caller carries on with the test marked as failed.
    void write(const char *name, const QByteArray &text)
    {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

private:
    SaneConfigFolder()
    {
        m_environment.set("QUILLMERE_SANE_HELPER", QUILLMERE_SANE_HELPER_PATH);
        // No trailing colon: the system's configuration is not read after ours.
        m_environment.set("SANE_CONFIG_DIR", m_dir.path().toUtf8());
        // With no backend named there is no scanner until a TestScanner names one.
        write("dll.conf", {});
    }
    // Declared before the environment, so it is destroyed after it: the variables stop pointing at
    // the folder before the folder is deleted.
    QTemporaryDir m_dir;
    ScopedEnvironment m_environment;
};

// The scanner helpers this program has running.
QList<pid_t> runningHelpers()
{
    // Found through Linux's /proc by name and parent process, so helpers started by another
    // program running at the same time are not counted. One that has ended but has not been waited
    // for is still listed there and still counts.
    QList<pid_t> helpers;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        // A process may end between the listing and this point, and /proc also has folders that
        // are no process; neither has a stat file to open.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid …"
        const QByteArray line = stat.readAll();
        // The name is free text that may itself contain brackets or spaces, so the fields are
        // split after the last bracket. Two characters on, "7 (quillmere-sane) S 42 …" leaves "S"
        // and then "42", the parent's id, at index 1.
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        // The kernel keeps 15 characters of a process name and this one has 14, so it appears
        // whole. A StandInHelper's script runs under another name and does not match.
        if (line.contains("(quillmere-sane)") && rest.size() > 1
            && rest.at(1).toInt() == int(getpid()))
            helpers.append(pid_t(entry.toInt()));
    }
    return helpers;
}

// Waits for the helpers still running to end, and for their answers to arrive.
void waitForNoHelper()
{
    // Waiting this way keeps the event loop running, so answers queued for the main thread are
    // delivered meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([] { return runningHelpers().isEmpty(); }, 20000));
    // The last helper can be gone before its answer has been queued and handled; this gives the
    // event loop time for it.
    QTest::qWait(100);
}

// The backend keeps a setting from one configuration to the next unless it is given again, so
// every test starts from these.
const QByteArray kDefaults = "number_of_devices 1\nresolution 50\ntest-picture \"Solid black\"\n"
                             "mode Gray\ndepth 8\nthree-pass false\nread-status-code \"Default\"\n"
                             "read-limit false\nread-delay false\nscan-source \"Flatbed\"\n";

// SANE's "test" backend as the machine's only scanner while it lives; `settings` are lines of
// its test.conf. Not enabled, there is no scanner at all.
class TestScanner {
public:
    // The test's lines follow the defaults, so an option given in both takes the test's value:
    // kFeeder overrides the flatbed named in kDefaults.
    explicit TestScanner(const QByteArray &settings, bool enabled = true)
    {
        SaneConfigFolder &folder = SaneConfigFolder::instance();
        folder.write("test.conf", kDefaults + settings);
        folder.write("dll.conf", enabled ? "test\n" : "");
    }
    // The wait comes first: a helper still running would otherwise carry over into the next test,
    // which rewrites the files and counts the running helpers.
    ~TestScanner()
    {
        waitForNoHelper();
        SaneConfigFolder::instance().write("dll.conf", {});
    }
    // A copy's destructor would take the scanner away while the other object still stood for it.
    TestScanner(const TestScanner &) = delete;
    TestScanner &operator=(const TestScanner &) = delete;
};

const QByteArray kFeeder = "scan-source \"Automatic Document Feeder\"\n";
const QByteArray kFlatbed = "scan-source \"Flatbed\"\n";
// Slow reads of a few bytes each, so a scan is still running when the test acts on it.
const QByteArray kSlowReads =
    "read-limit true\nread-limit-size 64\nread-delay true\nread-delay-duration 20000\n";

struct ScanRun {
    // Counted rather than flagged, so that handing the pages over twice would show.
    int calls = 0;
    QList<QImage> pages;
    // Whether the dialog was already hidden when the pages were handed over; it stays false if the
    // handler never ran.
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
    // Declared apart from the assignment because the handler captures it by reference before the
    // dialog exists. As a QPointer it turns null should the dialog be deleted, and the handler
    // checks for that.
    QPointer<DocumentScanner> dialog;
    dialog = new DocumentScanner(
        [&run, &dialog](const QList<QImage> &pages) {
            ++run.calls;
            run.pages = pages;
            run.closedBeforeCall = dialog && !dialog->isVisible();
        },
        &window);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // Both spies are connected before the dialog opens, so a signal sent early is recorded. The
    // listing comes from a helper process, hence the long wait.
    QSignalSpy listed(dialog.data(), &DocumentScanner::scannersListed);
    QSignalSpy finished(dialog.data(), &QDialog::finished);
    dialog->open();
    EXPECT_TRUE(listed.wait(20000));
    auto *scan = dialog->findChild<QPushButton *>(u"scanButton"_s);
    EXPECT_TRUE(scan && scan->isEnabled());
    // Leaves result empty, so callers that compare it with Accepted or Rejected fail instead of
    // clicking a missing button. The window, as the parent, deletes the dialog.
    if (!scan || !scan->isEnabled())
        return run;
    scan->click();
    EXPECT_TRUE(finished.wait(60000));
    // The signal's one argument is the dialog's result code. On a timeout the list is empty and
    // the result stays unset.
    if (!finished.isEmpty())
        run.result = finished.first().first().toInt();
    delete dialog;
    return run;
}

// Turns the asynchronous question into a plain answer by running the event loop until the callback
// has come. After 20 seconds without one it reports false, with the failure already recorded.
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
        // In a block of its own, so that this scanner is taken down before the next one is set up;
        // its destructor empties dll.conf and would otherwise do so too late.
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
        // Destroyed right after asking, before the event loop has run, so the answer is bound to
        // find its context gone.
        QObject context;
        DocumentScanner::findScanners(&context, [&told](bool) { told = true; });
    }
    // Gives a wrongly delivered answer the time to arrive. Checked at once, the flag would be
    // false in either case.
    waitForNoHelper();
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
        // 80 / 25.4 × 300 is 944.9, and the fraction is cut off rather than rounded up.
        EXPECT_EQ(page.width(), 944); // 80 mm at 300 dpi
        // Black comes from the "Solid black" picture in kDefaults, which this test does not
        // override.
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
    // A set bit means opposite things in the two line art cases: black ink in a gray frame, full
    // brightness in one colour's pass. The gray frame stays a one-bit image, while three one-bit
    // passes are merged into a single RGB page. A feeder goes on to its ten sheets, a flatbed
    // stops after one page.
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
        // Never set here, so each of these scans runs to its own end.
        const std::atomic_bool stop = false;
        const SaneScanner::Scan scan = SaneScanner::scan("test:0", stop);
        ASSERT_EQ(scan.outcome, SaneScanner::Scan::Outcome::scanned);
        ASSERT_EQ(scan.pages.size(), one.pages);
        EXPECT_EQ(scan.pages.first().format(), one.format);
        EXPECT_EQ(scan.pages.first().pixel(5, 5), one.pixel);
    }
}

// Running out of paper is how a feeder scan normally ends, so an empty feeder from the start still
// counts as a finished scan: the handler is called once, with an empty list.
TEST(DocumentScannerTest, AnEmptyFeederHandsOverNoPages)
{
    TestScanner scanner(kFeeder + "read-status-code \"SANE_STATUS_NO_DOCS\"\n");
    const ScanRun run = scanThroughDialog();
    EXPECT_EQ(run.result, QDialog::Accepted);
    EXPECT_EQ(run.calls, 1);
    EXPECT_TRUE(run.pages.isEmpty());
}

// A jam or an open cover, unlike an empty feeder, rejects the dialog and leaves the handler
// uncalled, so a caller can tell "nothing to scan" from "went wrong".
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
    // Without the slow reads the scan could be over before Cancel is pressed, and the test would
    // show nothing.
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
    // Checked directly after the click, with no waiting: the dialog must close at once and not
    // stay open until the helper has ended.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first().first().toInt(), QDialog::Rejected);
    waitForNoHelper();
    // Looked at after the helper is gone and late answers have been handled, so a handler called
    // after the cancel would be caught too.
    EXPECT_EQ(calls, 0);
    delete dialog;
}

TEST(DocumentScannerTest, WithoutAScannerTheDialogCannotScan)
{
    TestScanner none({}, false);
    QWidget window;
    DocumentScanner dialog([](const QList<QImage> &) {}, &window);
    QSignalSpy listed(&dialog, &DocumentScanner::scannersListed);
    // The dialog is never opened here, so the listing has to start with its construction.
    ASSERT_TRUE(listed.wait(20000));
    EXPECT_FALSE(dialog.findChild<QPushButton *>(u"scanButton"_s)->isEnabled());
    EXPECT_EQ(dialog.findChild<QLabel *>(u"scanStatus"_s)->text(),
              u"No scanner was found on this computer."_s);
}

TEST(DocumentScannerTest, NamesTheScannerInLightAndDark)
{
    // One scanner serves both rounds, while window and dialog are made afresh for each palette.
    TestScanner scanner(kFeeder);
    for (const bool dark : {false, true}) {
        QWidget window;
        DocumentScanner dialog([](const QList<QImage> &) {}, &window);
        dialog.setPalette(testing_support::screenshotPalette(dark));
        QSignalSpy listed(&dialog, &DocumentScanner::scannersListed);
        // The list must be filled before the checks and the picture, or the dialog would be caught
        // still looking for scanners.
        ASSERT_TRUE(listed.wait(20000));
        EXPECT_EQ(dialog.findChild<QComboBox *>(u"scannerChoice"_s)->currentText(),
                  u"Noname frontend-tester"_s);
        EXPECT_TRUE(dialog.findChild<QPushButton *>(u"scanButton"_s)->isEnabled());
        dialog.adjustSize();
        EXPECT_TRUE(testing_support::saveScreenshot(
            dialog.grab().toImage(), dark ? u"scanner-dark.png"_s : u"scanner-light.png"_s));
    }
}

// Two scanners of one model read alike; the names SANE gives them tell them apart.
TEST(DocumentScannerTest, ScannersThatReadAlikeAreToldApartByTheirNames)
{
    TestScanner scanners(kFlatbed + "number_of_devices 2\n");
    QWidget window;
    DocumentScanner dialog([](const QList<QImage> &) {}, &window);
    QSignalSpy listed(&dialog, &DocumentScanner::scannersListed);
    ASSERT_TRUE(listed.wait(20000));
    auto *choice = dialog.findChild<QComboBox *>(u"scannerChoice"_s);
    ASSERT_EQ(choice->count(), 2);
    // With a single device the same text appears without the name in brackets; it is added because
    // both entries would otherwise read alike.
    EXPECT_EQ(choice->itemText(0), u"Noname frontend-tester (test:0)"_s);
    EXPECT_EQ(choice->itemText(1), u"Noname frontend-tester (test:1)"_s);
    EXPECT_TRUE(choice->isEnabled());
}

TEST(DocumentScannerTest, FramesBecomeImages)
{
    using SaneScanner::FrameLayout;
    struct Case {
        const char *name;
        // Whether it is colour, then bits per sample, pixels per line and bytes per line. The
        // height is not given: it follows from the data, so 8 bytes in lines of 4 make 2 lines.
        FrameLayout layout;
        QByteArray data;
        std::optional<QSize> size; // nothing: no image
        QList<QRgb> firstRow;
    };
    const QRgb black = qRgb(0, 0, 0);
    const QRgb white = qRgb(255, 255, 255);
    // In the line art case 0xA0 is 1010 0000, and with set bits black its first four pixels are
    // black, white, black, white. The 16-bit samples are in little-endian order, so 00 11 is
    // 0x1100 and its high byte 0x11 survives. Four RGB pixels need 12 bytes, so a line of 4 gives
    // no image instead of a read past its end.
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
        // Stops here on a mismatch, so the size is not read below from a row that expects no
        // image.
        ASSERT_EQ(image.has_value(), one.size.has_value());
        if (!image)
            continue;
        EXPECT_EQ(image->size(), *one.size);
        for (int x = 0; x < one.firstRow.size(); ++x)
            EXPECT_EQ(image->pixel(x, 0), one.firstRow.at(x)) << "x " << x;
    }
}

// ---- The scanner helper's process and what it writes

using SaneScanner::Scan;

// A scan on a thread of its own, as the dialog runs it. It is stopped when the test leaves
// early, so that waiting for it ends.
class ScanAway {
public:
    // Launched with std::launch::async so that it really runs on another thread; a deferred task
    // would not start until someone asked for its result.
    ScanAway()
        : m_scan(
            std::async(std::launch::async, [this] { return SaneScanner::scan("test:0", m_stop); }))
    {}
    ~ScanAway() { stop(); } // and then the scan's future waits for its thread
    ScanAway(const ScanAway &) = delete;
    ScanAway &operator=(const ScanAway &) = delete;

    // Just raises the flag; the scan notices it on its own thread, so callers wait on the future
    // to learn that it has ended.
    void stop() { m_stop = true; }
    [[nodiscard]] std::future<Scan> &future() { return m_scan; }

private:
    // Must stay declared before the future. It is then initialized before the thread reads it and
    // destroyed after the future's destructor has waited for that thread.
    std::atomic_bool m_stop = false;
    std::future<Scan> m_scan;
};

// Waits until a scan's helper runs, and then until it is well into its first page.
bool waitWellIntoFirstPage()
{
    // False means that no helper appeared within 20 seconds; the tests then stop at once.
    if (!QTest::qWaitFor([] { return !runningHelpers().isEmpty(); }, 20000))
        return false;
    // A running process may still be opening its device. With the slow reads a page takes much
    // longer than this, so the scan is inside its first page afterwards.
    QTest::qWait(300);
    return true;
}

TEST(DocumentScannerTest, AHelperKilledMidScanFailsIt)
{
    TestScanner scanner(kFeeder + kSlowReads);
    ScanAway scan;
    ASSERT_TRUE(waitWellIntoFirstPage());
    // SIGKILL cannot be handled, so the helper gets no chance to write an end record: the stream
    // just stops in the middle of a page.
    for (const pid_t helper : runningHelpers())
        ::kill(helper, SIGKILL);
    // Waiting with a limit before get turns a scan that hangs into a failed test; get alone would
    // block without end. On failure ScanAway's destructor asks the scan to stop.
    ASSERT_EQ(scan.future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(scan.future().get().outcome, Scan::Outcome::failed);
}

TEST(DocumentScannerTest, AStopEndsTheHelper)
{
    TestScanner scanner(kFeeder + kSlowReads);
    ScanAway scan;
    ASSERT_TRUE(waitWellIntoFirstPage());
    scan.stop();
    ASSERT_EQ(scan.future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(scan.future().get().outcome, Scan::Outcome::cancelled);
    // Checked without a further wait: by the time the scan reports that it was cancelled, its
    // helper must already have ended and been collected.
    EXPECT_TRUE(runningHelpers().isEmpty());
}

// A stand-in for the helper: a shell script that writes `stream`, then runs `then`.
class StandInHelper {
public:
    // The stream goes into a file of its own and is written out with cat, because its zero bytes
    // could not be put into the script's text.
    StandInHelper(const QByteArray &stream, const QByteArray &then)
    {
        QFile streamFile(m_dir.filePath(u"stream"_s));
        EXPECT_TRUE(streamFile.open(QIODevice::WriteOnly));
        streamFile.write(stream);
        QFile script(m_dir.filePath(u"helper"_s));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ncat '" + streamFile.fileName().toUtf8() + "'\n" + then + "\n");
        // A new file is not executable by default, and without this bit the script could not be
        // started as a program.
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        // Closing writes out what is buffered, and Linux refuses to run a file that is still open
        // for writing.
        script.close();
        // Replaces the real helper until this object is gone, so it has to be created before the
        // scan and outlive it.
        m_environment.set("QUILLMERE_SANE_HELPER", script.fileName().toUtf8());
    }

private:
    QTemporaryDir m_dir;
    ScopedEnvironment m_environment;
};

// A page record's header: what the page says it is, before its bytes.
QByteArray pageHeader(quint32 format, quint32 width, quint32 height, quint32 bytesPerLine)
{
    // The letter marks a page record; four numbers of 4 bytes follow, which makes a header of 17
    // bytes.
    QByteArray bytes("P");
    for (const quint32 number : {format, width, height, bytesPerLine}) {
        // The stream carries its numbers most significant byte first, whatever the machine's own
        // order.
        const quint32 big = qToBigEndian(number);
        bytes.append(reinterpret_cast<const char *>(&big), 4);
    }
    return bytes;
}

// A small valid page: 4 by 3 gray pixels are 12 bytes, and lines of 4 bytes need no padding.
QByteArray grayPageRecord()
{
    QImage page(4, 3, QImage::Format_Grayscale8);
    page.fill(Qt::black);
    return SaneScanner::Wire::pageRecord(page);
}

TEST(DocumentScannerTest, AHelperThatMisbehavesCannotHoldTheScanUp)
{
    const QByteArray page = grayPageRecord();
    const QByteArray scanned = SaneScanner::Wire::endRecord(Scan::Outcome::scanned);
    // A header announcing 2^31 × 2^31 pixels, its bytes never sent.
    const QByteArray huge = QByteArray("P\0\0\0\x18\x7f\xff\xff\xff\x7f\xff\xff\xff\x80\0\0\0", 17);
    // One-bit line art a pixel wide and 10^8 lines long: 400 MB, as each line takes a word.
    const QByteArray longLineArt = pageHeader(QImage::Format_Mono, 1, 100'000'000, 4);
    // Never reads its input, so never hears a stop.
    const QByteArray hangs = "exec sleep 600";
    struct Case {
        const char *name;
        QByteArray stream;
        // What the script does after writing its stream. Empty means there is no script, and the
        // helper's path points nowhere.
        QByteArray then;
        bool stopSoon;
        Scan::Outcome outcome;
        int pages;
    };
    // Pages that came before a failure or a stop are dropped, so those rows expect 0 even though
    // one whole page arrived. Only an end record makes a scan count: exiting with 0 after a page
    // is still a failure, whereas a helper that hangs after its end record keeps its two pages.
    // The hanging rows use exec, so the sleeping process is the helper itself and killing the
    // helper leaves no child behind.
    const Case cases[] = {
        {"crashes after a page", page, "kill -SEGV $$", false, Scan::Outcome::failed, 0},
        {"ends without saying how", page, "exit 0", false, Scan::Outcome::failed, 0},
        {"a page too large to be one", huge, hangs, false, Scan::Outcome::failed, 0},
        {"a page too large to keep", page + longLineArt, hangs, false, Scan::Outcome::failed, 0},
        {"hangs after its result", page + page + scanned, hangs, false, Scan::Outcome::scanned, 2},
        {"ignores being told to stop", page, hangs, true, Scan::Outcome::cancelled, 0},
        {"not there at all", {}, {}, false, Scan::Outcome::failed, 0},
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.name);
        // Helper and variable live for one round and are declared before the scan, so the scan's
        // thread has ended by the time the environment is put back.
        std::optional<StandInHelper> helper;
        ScopedEnvironment missing;
        if (one.then.isEmpty())
            missing.set("QUILLMERE_SANE_HELPER", "/nonexistent/quillmere-sane");
        else
            helper.emplace(one.stream, one.then);
        QElapsedTimer timer;
        timer.start();
        ScanAway scan;
        if (one.stopSoon) {
            // Time for the script to start and send its page, so that the stop meets a helper that
            // is already hanging.
            QTest::qWait(200);
            scan.stop();
        }
        // Three seconds to end after a stop or a result, then it is killed.
        ASSERT_EQ(scan.future().wait_for(std::chrono::seconds(15)), std::future_status::ready);
        const Scan result = scan.future().get();
        EXPECT_EQ(result.outcome, one.outcome);
        EXPECT_EQ(result.pages.size(), one.pages);
        // The script would sleep for 600 seconds, so finishing within 10 shows that the scan ended
        // it and did not wait it out.
        EXPECT_LT(timer.elapsed(), 10'000);
    }
}

TEST(DocumentScannerTest, AHelperThatDoesNotListDevicesGivesNone)
{
    // The script exits with 0 in both rounds, so a good exit status alone must not lead to a list.
    // The second output also lacks its closing line end.
    for (const QByteArray &stream : {QByteArray("dGVzdDow ?\n"), QByteArray("dGVzdDow VGVzdA==")}) {
        SCOPED_TRACE(stream.toStdString());
        StandInHelper helper(stream, "exit 0");
        EXPECT_TRUE(SaneScanner::devices().isEmpty());
    }
}

TEST(DocumentScannerTest, TheScanStreamRoundTripsInPiecesOfAnySize)
{
    using SaneScanner::Wire::ScanReader;
    QImage gray16(3, 2, QImage::Format_Grayscale16);
    gray16.fill(QColor(0x40, 0x40, 0x40));
    // Nine one-bit pixels take two bytes, one more than eight would, and QImage pads each line to
    // four.
    QImage mono(9, 2, QImage::Format_Mono);
    // Index 0 is white and 1 is black, the line art order; the colours read back must match too,
    // or the images would differ.
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(1);
    QImage rgb(5, 3, QImage::Format_RGB888); // lines padded to whole words
    rgb.fill(qRgb(1, 2, 3));
    const QList<QImage> pages = {gray16, mono, rgb};
    QByteArray stream;
    for (const QImage &page : pages)
        stream += SaneScanner::Wire::pageRecord(page);
    stream += SaneScanner::Wire::endRecord(Scan::Outcome::scanned);
    // Pieces of one byte split each number and line at every possible place, 7 falls out of step
    // with the records, and the last size hands over the whole stream at once.
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), stream.size()}) {
        SCOPED_TRACE(piece);
        ScanReader reader;
        // The final piece may be shorter, so its length is capped by what remains; sliced must not
        // reach past the end.
        for (qsizetype at = 0; at < stream.size(); at += piece)
            reader.read(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at)));
        ASSERT_EQ(reader.state(), ScanReader::State::ended);
        const Scan scan = reader.result();
        EXPECT_EQ(scan.outcome, Scan::Outcome::scanned);
        ASSERT_EQ(scan.pages.size(), pages.size());
        for (qsizetype i = 0; i < pages.size(); ++i)
            EXPECT_EQ(scan.pages.at(i), pages.at(i)) << "page " << i;
    }
}

TEST(DocumentScannerTest, AHostileScanStreamIsRefusedBeforeItsBytesArrive)
{
    using SaneScanner::Wire::ScanReader;
    const quint32 gray = QImage::Format_Grayscale8;
    const QByteArray page = grayPageRecord();
    const QByteArray end = SaneScanner::Wire::endRecord(Scan::Outcome::scanned);
    QByteArray tooMany;
    // Counts up to and including the limit, so the stream holds one page more than is allowed.
    for (int i = 0; i <= SaneScanner::Wire::kMaxPages; ++i)
        tooMany += page;
    // The header rows send no pixel bytes at all, so the reader has to refuse them on their
    // numbers alone. The first would need 10^10 bytes, the second has a side of 2^32 - 1, and the
    // fourth claims a million bytes for lines of four pixels.
    const std::pair<const char *, QByteArray> cases[] = {
        {"too many pixels", pageHeader(gray, 100'000, 100'000, 100'000)},
        {"a side past any page", pageHeader(gray, 0xffff'ffff, 1, 0xffff'ffff)},
        {"no pixels", pageHeader(gray, 0, 0, 0)},
        {"lines longer than the width", pageHeader(gray, 4, 1, 1'000'000)},
        {"an unknown format", pageHeader(QImage::Format_ARGB32, 4, 1, 16)},
        {"an unknown record", QByteArray("X")},
        {"an unknown outcome", QByteArray("E\x07")},
        {"something after the end", end + "P"},
        {"more pages than a feeder holds", tooMany},
    };
    for (const auto &[name, stream] : cases) {
        SCOPED_TRACE(name);
        ScanReader reader;
        EXPECT_EQ(reader.read(stream), ScanReader::State::broken);
        EXPECT_EQ(reader.result().outcome, Scan::Outcome::failed);
        // Holds for the last two rows as well, where valid pages or a valid end had been read
        // before the stream went wrong.
        EXPECT_TRUE(reader.result().pages.isEmpty());
    }
    ScanReader truncated;
    // One byte short is not an error yet, as more may follow, so the reader keeps reading. Asked
    // for a result at that point it still says failed, since no end record has come.
    EXPECT_EQ(truncated.read(page.chopped(1)), ScanReader::State::reading);
    EXPECT_EQ(truncated.result().outcome, Scan::Outcome::failed);
}

TEST(DocumentScannerTest, PagesAreCappedInTheBytesTheirImagesHold)
{
    using SaneScanner::Wire::Caps;
    using SaneScanner::Wire::ScanReader;
    const quint32 mono = QImage::Format_Mono;
    const quint32 gray = QImage::Format_Grayscale8;
    const quint32 rgb = QImage::Format_RGB888;
    // One record repeated, each page holding 4 × lines bytes: 16 lines make 64 bytes, exactly the
    // small page cap.
    const auto grayPages = [](int count, int lines) {
        QImage page(4, lines, QImage::Format_Grayscale8); // 4 bytes a line
        page.fill(Qt::white);
        return SaneScanner::Wire::pageRecord(page).repeated(count);
    };
    const QByteArray end = SaneScanner::Wire::endRecord(Scan::Outcome::scanned);
    // 200 MiB in lines of 1 KiB.
    const quint32 capLines = 200 * 1024;
    // Small caps stand for the real ones where whole pages must be sent.
    const Caps small{64, 160};
    struct Case {
        const char *name;
        // Left empty, the reader's default caps apply; the rows with whole pages use the small
        // ones.
        Caps caps;
        QByteArray stream;
        ScanReader::State state;
        qsizetype pages;
    };
    // With caps of 64 bytes a page and 160 a scan, 17 lines are 68 bytes and too many, five pages
    // of 32 bytes fill the scan exactly, and three of 64 come to 192. In the last row two pages
    // use 128 and leave 32, so a header for 9 lines, 36 bytes, is refused before its pixels come.
    // The padded colour row counts 4 bytes for a line whose one pixel takes 3: counted by pixels
    // alone it would fit.
    const Case cases[] = {
        // Headers alone: a page that fits waits for its bytes, nothing allocated for it yet.
        {"a pixel-wide one-bit page of 10^8 lines: 400 MB",
         {},
         pageHeader(mono, 1, 100'000'000, 4),
         ScanReader::State::broken,
         0},
        {"a page of 200 MiB",
         {},
         pageHeader(gray, 1024, capLines, 1024),
         ScanReader::State::reading,
         0},
        {"a page a line past 200 MiB",
         {},
         pageHeader(gray, 1024, capLines + 1, 1024),
         ScanReader::State::broken,
         0},
        {"colour lines padded past the cap",
         {},
         pageHeader(rgb, 1, capLines * 256 + 1, 4),
         ScanReader::State::broken,
         0},
        {"pages at the page cap", small, grayPages(2, 16) + end, ScanReader::State::ended, 2},
        {"a page past the page cap", small, grayPages(1, 17), ScanReader::State::broken, 0},
        {"pages up to the scan cap", small, grayPages(5, 8) + end, ScanReader::State::ended, 5},
        {"pages past the scan cap", small, grayPages(3, 16), ScanReader::State::broken, 0},
        {"a header past what the scan has left", small,
         grayPages(2, 16) + pageHeader(gray, 4, 9, 4), ScanReader::State::broken, 0},
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.name);
        ScanReader reader(one.caps);
        EXPECT_EQ(reader.read(one.stream), one.state);
        EXPECT_EQ(reader.result().pages.size(), one.pages);
        // A reader that is still waiting counts as failed too; just a stream that reached its end
        // record gives a finished scan.
        EXPECT_EQ(reader.result().outcome, one.state == ScanReader::State::ended
                                               ? Scan::Outcome::scanned
                                               : Scan::Outcome::failed);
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
    // Keeps what the section reads and writes in a file of the temporary folder, away from the
    // user's own settings. It is declared after the folder, so it is gone before the folder is
    // removed.
    ScopedStandardUserDefaults defaults(dir.filePath(u"defaults.ini"_s));
    for (const auto &[availability, text] : cases) {
        SCOPED_TRACE(text.toStdString());
        // The section asks this function for its status, so each state can be shown without a
        // model server running.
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
    // Captures both variables by reference and is declared after them, so it cannot call the
    // function once they are gone.
    EventFinderSettingsSection section([&] {
        ++reads;
        return AppleIntelligence::Status{current, {}};
    });
    section.show();
    const int readsWhenShown = reads;
    // Nothing tells the section about the change; it has to ask again by itself while it is shown,
    // which the wait below gives it up to five seconds to do.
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
    // Nothing is stored yet, so this is the default address, shown as if it had been entered.
    EXPECT_EQ(edit->text(), u"http://127.0.0.1:8080"_s);
    EXPECT_EQ(edit->accessibleName(), u"Model server"_s);

    // Sent by hand, since no key press or change of focus ends the editing in this test.
    Q_EMIT edit->editingFinished(); // unchanged: nothing is written
    EXPECT_FALSE(defaults.defaults().string(key).has_value());

    const int readsBefore = reads;
    edit->setText(u" http://127.0.0.1:9090 "_s);
    Q_EMIT edit->editingFinished();
    // The blanks around the typed address are trimmed before it is stored.
    EXPECT_EQ(defaults.defaults().string(key), u"http://127.0.0.1:9090"_s);
    EXPECT_GT(reads, readsBefore) << "the status is shown again";

    edit->clear();
    Q_EMIT edit->editingFinished();
    // An empty text is stored, not removed: with the key missing the value would be an empty
    // optional, which does not equal QString(). The difference matters below, where a missing key
    // would bring the default address back.
    EXPECT_EQ(defaults.defaults().string(key), QString()) << "empty turns the model off";

    EventFinderSettingsSection reopened([] { return AppleIntelligence::Status{}; });
    EXPECT_TRUE(reopened.findChild<QLineEdit *>(u"eventFinderModelServer"_s)->text().isEmpty());
}

// The address field takes the row's width after its title, however long the address it
// opened with, so that a longer one typed later has the room too.
TEST(EventFinderSettingsSectionTest, TheServerFieldTakesTheRowWhateverItHolds)
{
    // Unset, stored as empty and longer than the field: three contents that must all lead to the
    // same geometry.
    const std::optional<QString> addresses[] = {
        std::nullopt,
        u""_s,
        u"unix:/run/user/1000/quillmere/llama-server.sock"_s,
    };
    std::optional<QRect> first;
    for (const std::optional<QString> &address : addresses) {
        SCOPED_TRACE(address.value_or(u"(unset)"_s).toStdString());
        QTemporaryDir dir;
        ScopedStandardUserDefaults defaults(dir.filePath(u"defaults.ini"_s));
        if (address)
            defaults.defaults().setString(u"eventFinderModelServer"_s, *address);
        EventFinderSettingsSection section([] { return AppleIntelligence::Status{}; });
        // A fixed width makes the rounds comparable; the height is whatever the section asks for.
        section.resize(480, section.sizeHint().height());
        section.show();
        // Lets the layout settle before the field's geometry is read.
        QCoreApplication::processEvents();
        // Mapped into the section's coordinates, as the field's own position is relative to its
        // direct parent.
        const QRect field(section.serverEdit()->mapTo(&section, QPoint(0, 0)),
                          section.serverEdit()->size());
        EXPECT_GT(field.width(), section.width() / 2);
        if (!first)
            first = field;
        EXPECT_EQ(field, *first);
    }
}

// A run started with an address on the command line: once the user edits it, the field, the
// status and the next search all use the edited address, also after Settings is reopened.
TEST(EventFinderSettingsSectionTest, AnEditedServerOutlivesTheLaunchArgument)
{
    // Declared first, so it outlives the settings and the section that talk to it.
    LoopbackModelServer server;
    QTemporaryDir dir;
    ScopedStandardUserDefaults defaults(
        dir.filePath(u"defaults.ini"_s),
        {u"quillmere"_s, u"-eventFinderModelServer"_s, u"http://example.com:8080"_s});
    // Takes over the address from the launch arguments before the section is built, as a program
    // start would.
    AppleIntelligence::readSettings();
    // Held by pointer so that it can be closed in the middle of the test while the settings stay
    // in place.
    auto section = std::make_unique<EventFinderSettingsSection>();
    section->show();
    QLineEdit *edit = section->serverEdit();
    EXPECT_EQ(edit->text(), u"http://example.com:8080"_s);
    // The address is that of another machine, so the model counts as turned off, although the
    // field shows what was given.
    EXPECT_EQ(section->availabilityLabel()->text(), u"Turned off"_s) << "not this computer";

    edit->setText(server.endpoint());
    Q_EMIT edit->editingFinished();
    EXPECT_EQ(edit->text(), server.endpoint());
    // The status comes from a real request to the loopback server, so it is waited for rather than
    // read at once.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return section->availabilityLabel()->text() == u"Available"_s; }, 5000));
    // What a search reads when it starts.
    EXPECT_EQ(FoundationModels::SystemLanguageModel::configurationFromDefaults().endpoint,
              server.endpoint());

    section.reset();
    // Has a fixed status because just the field matters here: it must show the edited address
    // although the launch argument is still in force.
    const EventFinderSettingsSection reopened([] { return AppleIntelligence::Status{}; });
    EXPECT_EQ(reopened.serverEdit()->text(), server.endpoint());
    // Requests may still be under way on other threads; they have to finish before the server and
    // the settings above are destroyed.
    FoundationModels::SystemLanguageModel::waitForBackgroundWork();
}

} // namespace
