#include "TextRecognizer.h"

TextRecognizer::Result TextRecognizer::text(const QImage &, int) { return {}; }
