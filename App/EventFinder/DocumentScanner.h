#pragma once

// Scanning paper with the scanners SANE finds on this computer.

#include <QDialog>
#include <QImage>
#include <QList>

#include <functional>

class QObject;

class DocumentScanner : public QDialog {
    Q_OBJECT

public:
    // Looks for scanners away from the main thread and tells `found` on the main thread whether
    // there is at least one; nothing is told once `context` is gone.
    static void findScanners(QObject *context, std::function<void(bool found)> found);

    // A window-modal dialog that scans pages. When the user finishes, it closes and then calls
    // `onScan` with the pages in order; a cancel or a failure closes it without calling.
    DocumentScanner(std::function<void(const QList<QImage> &)> onScan, QWidget *parent);
};
