#include "TextRecognizer.h"

TextRecognizer::Result TextRecognizer::text(const QImage &, int, const QStringList &) { return {}; }
QStringList TextRecognizer::languages() { return {}; }
QStringList TextRecognizer::installedLanguages() { return {}; }
