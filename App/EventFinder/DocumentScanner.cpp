#include "DocumentScanner.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kMinimumWidth = 360;

// Runs `work` on a pool thread and hands its result to `done` on `context`'s thread; nothing
// is handed over once `context` is gone.
template <typename Result>
void runAway(QObject *context, std::function<Result()> work,
             std::function<void(const Result &)> done)
{
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, context,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         done(watcher->result());
                     });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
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
        m_scanners->addItem(device.title);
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
