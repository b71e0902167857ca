#pragma once

// File names as the file system holds them: bytes, usually but not always UTF-8. A name that
// is not valid UTF-8 (written by an old tool in a legacy encoding, or copied from another
// system) still names a file we must be able to open again, so the conversion keeps every
// byte: valid UTF-8 decodes as usual, and each byte that is not part of a valid sequence
// becomes one unpaired low surrogate U+DC80 … U+DCFF, which no valid UTF-8 decodes to.
// QFile::decodeName() would turn such bytes into U+FFFD and lose the way back.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace caldb {

// The text of a file name or path; encodeFileName() gives back the same bytes.
[[nodiscard]] QString decodeFileName(QByteArrayView bytes);

// The bytes of a name or path made by decodeFileName() (or of any other text: UTF-8).
[[nodiscard]] QByteArray encodeFileName(QStringView text);

// Appends the decoded `bytes` to `text`; cheaper than decoding into a string of its own.
void appendFileName(QString &text, QByteArrayView bytes);

// Whether decodeFileName() kept bytes that are not valid UTF-8 in `text`. Qt's own file
// classes cannot reach such a name: they would open a different one.
[[nodiscard]] bool hasEscapedBytes(QStringView text);

} // namespace caldb
