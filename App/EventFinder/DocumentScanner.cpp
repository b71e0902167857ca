#include "DocumentScanner.h"

#include <QTimer>

void DocumentScanner::findScanners(QObject *context, std::function<void(bool found)> found)
{
    QTimer::singleShot(0, context, [found] { found(false); });
}

DocumentScanner::DocumentScanner(std::function<void(const QList<QImage> &)>, QWidget *parent)
    : QDialog(parent)
{
}
