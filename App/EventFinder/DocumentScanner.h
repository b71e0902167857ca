#pragma once

// Scanning paper with the scanners SANE finds on this computer.

#include "SaneScanner.h"

#include <QDialog>
#include <QImage>
#include <QList>

#include <atomic>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QObject;
class QPushButton;

class DocumentScanner : public QDialog {
    Q_OBJECT

public:
    // Looks for scanners away from the main thread and tells `found` on the main thread whether
    // there is at least one; nothing is told once `context` is gone.
    static void findScanners(QObject *context, std::function<void(bool found)> found);

    // A window-modal dialog that scans pages. When the user finishes, it closes and then calls
    // `onScan` with the pages in order (none when the feeder was empty); a cancel or a failure
    // closes it without calling. It names the scanner SANE found (a choice when there are
    // several); one dialog serves one scan and is not opened again.
    DocumentScanner(std::function<void(const QList<QImage> &)> onScan, QWidget *parent);
    // A scan still running is told to stop; its pages go nowhere.
    ~DocumentScanner() override;

    // Cancel: stops a running scan and closes without calling `onScan`.
    void reject() override;

    // Emitted once the scanners are listed and the dialog can scan (or says there is none).
    Q_SIGNAL void scannersListed();

private:
    void showScanners(const QList<SaneScanner::Device> &devices);
    void startScan();
    void finishScan(const SaneScanner::Scan &scan);

    std::function<void(const QList<QImage> &)> m_onScan;
    QList<SaneScanner::Device> m_devices;
    // Shared with the scan running on the worker, which outlives a closed dialog.
    std::shared_ptr<std::atomic_bool> m_stop = std::make_shared<std::atomic_bool>(false);
    QComboBox *m_scanners = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_scan = nullptr;
    bool m_scanning = false;
};
