#include "DocumentScanner.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

constexpr int kMinimumWidth = 360;
// How long quitting waits for scanner calls still running to end (a scan told to stop ends
// once its helper has cancelled, within three seconds; a listing that probes the network may
// take far longer).
constexpr std::chrono::seconds kQuitWait{3};

// The scanner calls running on their own threads. Quitting waits a little for them, so that a
// scan told to stop can have its helper cancel and close the device, but never longer than
// kQuitWait: what is still running then is left to end with the process (its helper is told
// to stop when the process ends).
class SaneWork {
public:
    // Never destroyed: a thread left running at exit may still end after static destruction.
    static SaneWork &instance()
    {
        static auto *const work = new SaneWork;
        return *work;
    }
    void started()
    {
        const std::lock_guard lock(m_mutex);
        ++m_running;
        if (!m_waitsAtQuit && QCoreApplication::instance()) {
            m_waitsAtQuit = true;
            qAddPostRoutine([] { SaneWork::instance().waitAtQuit(); });
        }
    }
    void ended()
    {
        {
            const std::lock_guard lock(m_mutex);
            --m_running;
        }
        m_ended.notify_all();
    }

private:
    void waitAtQuit()
    {
        std::unique_lock lock(m_mutex);
        m_ended.wait_for(lock, kQuitWait, [this] { return m_running == 0; });
    }

    std::mutex m_mutex;
    std::condition_variable m_ended;
    int m_running = 0;
    bool m_waitsAtQuit = false;
};

// Runs `work` on a thread of its own and hands its result to `done` on `context`'s thread;
// nothing is handed over once `context` is gone. Scanner calls wait for as long as the helper's
// backend likes, so they stay off Qt's shared pool (which the application waits for without end
// when it quits) and nothing joins their thread: see SaneWork.
template <typename Result>
void runAway(QObject *context, std::function<Result()> work,
             std::function<void(const Result &)> done)
{
    QPromise<Result> promise;
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, context,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         if (watcher->future().resultCount() > 0)
                             done(watcher->result());
                     });
    watcher->setFuture(promise.future());
    SaneWork::instance().started();
    try {
        std::thread([promise = std::move(promise), work = std::move(work)]() mutable {
            promise.start();
            promise.addResult(work());
            promise.finish();
            SaneWork::instance().ended();
        }).detach();
    } catch (const std::system_error &error) {
        // No thread: the promise is dropped unfulfilled, so `done` is not called.
        qWarning() << "Could not start a thread for the scanner:" << error.what();
        SaneWork::instance().ended();
    }
}

// How a scanner reads in the list: its vendor and model, followed by the name SANE gives it
// when another scanner reads alike (two of one model, say).
QString choiceText(const SaneScanner::Device &device, const QList<SaneScanner::Device> &devices)
{
    const auto readsAlike = [&device](const SaneScanner::Device &other) {
        return other.title.compare(device.title, Qt::CaseInsensitive) == 0;
    };
    if (std::count_if(devices.cbegin(), devices.cend(), readsAlike) < 2)
        return device.title;
    return QStringLiteral("%1 (%2)").arg(device.title, QString::fromUtf8(device.name));
}

} // namespace

void DocumentScanner::findScanners(QObject *context, std::function<void(bool found)> found)
{
    runAway<QList<SaneScanner::Device>>(
        context, [] { return SaneScanner::devices(); },
        [found = std::move(found)](const QList<SaneScanner::Device> &devices) {
            found(!devices.isEmpty());
        });
}

DocumentScanner::DocumentScanner(std::function<void(const QList<QImage> &)> onScan, QWidget *parent)
    : QDialog(parent)
    , m_onScan(std::move(onScan))
{
    setObjectName(QStringLiteral("documentScanner"));
    setWindowTitle(tr("Scan Documents"));
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setMinimumWidth(kMinimumWidth);

    m_scanners = new QComboBox(this);
    m_scanners->setObjectName(QStringLiteral("scannerChoice"));
    m_scanners->setAccessibleName(tr("Scanner"));
    m_scanners->setEnabled(false);

    m_status = new QLabel(tr("Looking for scanners\u2026"), this);
    m_status->setObjectName(QStringLiteral("scanStatus"));
    m_status->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(this);
    m_scan = buttons->addButton(tr("Scan"), QDialogButtonBox::AcceptRole);
    m_scan->setObjectName(QStringLiteral("scanButton"));
    m_scan->setEnabled(false);
    m_scan->setDefault(true);
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("scanCancel"));
    connect(m_scan, &QPushButton::clicked, this, &DocumentScanner::startScan);
    connect(buttons, &QDialogButtonBox::rejected, this, &DocumentScanner::reject);

    auto *form = new QFormLayout;
    form->addRow(tr("Scanner"), m_scanners);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addStretch(1);
    layout->addWidget(buttons);

    runAway<QList<SaneScanner::Device>>(
        this, [] { return SaneScanner::devices(); },
        [this](const QList<SaneScanner::Device> &devices) { showScanners(devices); });
}

DocumentScanner::~DocumentScanner()
{
    *m_stop = true;
}

void DocumentScanner::reject()
{
    *m_stop = true;
    QDialog::reject();
}

void DocumentScanner::showScanners(const QList<SaneScanner::Device> &devices)
{
    m_devices = devices;
    for (const SaneScanner::Device &device : devices)
        m_scanners->addItem(choiceText(device, devices));
    const bool any = !devices.isEmpty();
    m_scanners->setEnabled(devices.size() > 1);
    m_scan->setEnabled(any);
    m_status->setText(any ? tr("Put the pages in the scanner, then choose Scan.")
                          : tr("No scanner was found on this computer."));
    Q_EMIT scannersListed();
}

void DocumentScanner::startScan()
{
    const int chosen = m_scanners->currentIndex();
    if (m_scanning || chosen < 0 || chosen >= m_devices.size())
        return;
    m_scanning = true;
    m_scan->setEnabled(false);
    m_scanners->setEnabled(false);
    m_status->setText(tr("Scanning\u2026"));
    const QByteArray device = m_devices.at(chosen).name;
    const std::shared_ptr<std::atomic_bool> stop = m_stop;
    runAway<SaneScanner::Scan>(
        this, [device, stop] { return SaneScanner::scan(device, *stop); },
        [this](const SaneScanner::Scan &scan) { finishScan(scan); });
}

void DocumentScanner::finishScan(const SaneScanner::Scan &scan)
{
    m_scanning = false;
    if (*m_stop)
        return; // cancelled: the dialog has closed already
    if (scan.outcome != SaneScanner::Scan::Outcome::scanned) {
        QDialog::reject();
        return;
    }
    // Closing may end in this dialog's deletion; what onScan needs is taken first.
    const std::function<void(const QList<QImage> &)> onScan = m_onScan;
    const QList<QImage> pages = scan.pages;
    accept();
    if (onScan)
        onScan(pages);
}
