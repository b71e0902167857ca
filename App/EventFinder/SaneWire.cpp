/*
 * Turns device lists and scanned pages into bytes and back. A writer sends page records in scan
 * order and the end record last. On the reading side, ScanReader gathers arriving bytes in a
 * buffer, takes whole records off its front and moves from reading to ended or broken, never back
 * to reading. Both sides compute a line's size with the same function, so a page whose padding
 * differs is refused rather than misread.
 */
#include "SaneWire.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace SaneScanner::Wire {

namespace {

constexpr char kPageTag = 'P';
constexpr char kEndTag = 'E';
// One tag byte and four 32-bit numbers, 17 bytes in all. readPage() finds the numbers at offsets
// 1, 5, 9 and 13, so the header's layout must change in both places at once.
constexpr qsizetype kPageHeaderSize = 1 + 4 * 4;
constexpr qsizetype kEndSize = 2;

// Bits per pixel of the formats a page travels in; 0 for any other.
int bitsPerPixel(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Mono:
        return 1;
    case QImage::Format_Grayscale8:
        return 8;
    case QImage::Format_Grayscale16:
        return 16;
    case QImage::Format_RGB888:
        return 24;
    default:
        return 0;
    }
}

void appendNumber(QByteArray &to, quint32 number)
{
    std::array<char, 4> bytes{};
    qToBigEndian(number, bytes.data());
    to.append(bytes.data(), bytes.size());
}

// The caller must have made sure that four bytes lie at `offset`.
quint32 numberAt(const QByteArray &from, qsizetype offset)
{
    return qFromBigEndian<quint32>(from.constData() + offset);
}

} // namespace

qint64 pageLineBytes(QImage::Format format, qint64 width)
{
    const int bits = bitsPerPixel(format);
    // The bound on the width keeps the multiplication below from overflowing, even at 24 bits per
    // pixel.
    if (bits == 0 || width <= 0 || width > std::numeric_limits<qint64>::max() / 32)
        return 0;
    // Rounds the bits up to whole 32-bit words: 2550 RGB pixels are 61200 bits, so 1913 words or
    // 7652 bytes, not 7650.
    return (width * bits + 31) / 32 * 4;
}

qint64 Caps::linesLeft(qint64 lineBytes, qint64 held) const
{
    // Zero or negative once `held` reaches scanBytes, which leaves no lines. With the default caps
    // and 900 MiB held, the next page may take 124 MiB.
    const qint64 bytes = std::min(pageBytes, scanBytes - held);
    return lineBytes > 0 && bytes > 0 ? bytes / lineBytes : 0;
}

QByteArray devicesText(const QList<Device> &devices)
{
    QByteArray text;
    // Base64 uses neither spaces nor newlines, so the separators stay unambiguous whatever a name
    // or title holds.
    for (const Device &device : devices)
        text += device.name.toBase64() + ' ' + device.title.toUtf8().toBase64() + '\n';
    return text;
}

std::optional<QList<Device>> devicesFromText(QByteArrayView text)
{
    // The last line needs its newline too, so a list cut off mid-line is refused; empty text is a
    // valid list of no devices.
    if (text.size() > kMaxDevicesText || (!text.isEmpty() && !text.endsWith('\n')))
        return std::nullopt;
    QList<Device> devices;
    for (const QByteArray &line : text.toByteArray().split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 2)
            return std::nullopt;
        const auto name =
            QByteArray::fromBase64Encoding(fields.at(0), QByteArray::AbortOnBase64DecodingErrors);
        const auto title =
            QByteArray::fromBase64Encoding(fields.at(1), QByteArray::AbortOnBase64DecodingErrors);
        if (!name || !title || (*name).isEmpty() || (*name).contains('\0'))
            return std::nullopt;
        devices.append({*name, QString::fromUtf8(*title)});
    }
    return devices;
}

QByteArray pageRecord(const QImage &page)
{
    // The line size check also covers the format: pageLineBytes() gives 0 for one that cannot
    // travel, and no real page has lines of 0 bytes.
    if (page.isNull() || page.bytesPerLine() != pageLineBytes(page.format(), page.width())
        || page.sizeInBytes() > kMaxPageBytes)
        return {};
    QByteArray record;
    record.reserve(kPageHeaderSize + page.sizeInBytes());
    record.append(kPageTag);
    appendNumber(record, quint32(page.format()));
    appendNumber(record, quint32(page.width()));
    appendNumber(record, quint32(page.height()));
    appendNumber(record, quint32(page.bytesPerLine()));
    // The colour table is not sent. The reader shows a mono page's 0 as white and 1 as black, so
    // the sender's bits must mean the same.
    record.append(reinterpret_cast<const char *>(page.constBits()), page.sizeInBytes());
    return record;
}

QByteArray endRecord(Scan::Outcome outcome)
{
    QByteArray record;
    record.append(kEndTag);
    // The enumerator's value is the wire value, so the order of Outcome's members is part of the
    // format.
    record.append(char(outcome));
    return record;
}

ScanReader::State ScanReader::read(QByteArrayView bytes)
{
    if (m_state == State::broken)
        return m_state;
    if (m_state == State::ended) {
        if (!bytes.isEmpty())
            m_state = State::broken; // nothing follows the end
        return m_state;
    }
    m_buffer.append(bytes);
    // One piece may complete several records or none; each pass takes one page off the buffer.
    while (m_state == State::reading && readRecord()) {
    }
    if (m_state != State::reading)
        m_buffer.clear();
    if (m_state == State::ended && !m_buffer.isEmpty())
        m_state = State::broken;
    return m_state;
}

// Also false once the stream has ended or broken; read() tells these cases apart by m_state.
bool ScanReader::readRecord()
{
    if (m_buffer.isEmpty())
        return false;
    switch (m_buffer.front()) {
    case kPageTag:
        return readPage();
    case kEndTag: {
        if (m_buffer.size() < kEndSize)
            return false;
        // Where char is signed, a byte of 0x80 or more is negative here, hence the lower bound in
        // the check.
        const int outcome = m_buffer.at(1);
        if (outcome < int(Scan::Outcome::scanned) || outcome > int(Scan::Outcome::failed)) {
            m_state = State::broken;
            return false;
        }
        const bool trailing = m_buffer.size() > kEndSize;
        m_outcome = Scan::Outcome(outcome);
        m_state = trailing ? State::broken : State::ended;
        return false;
    }
    default:
        m_state = State::broken;
        return false;
    }
}

bool ScanReader::readPage()
{
    if (m_buffer.size() < kPageHeaderSize)
        return false;
    const auto format = QImage::Format(numberAt(m_buffer, 1));
    const quint32 width = numberAt(m_buffer, 5);
    const quint32 height = numberAt(m_buffer, 9);
    const quint32 bytesPerLine = numberAt(m_buffer, 13);
    const qint64 lineBytes = pageLineBytes(format, width);
    // Nothing is allocated for a page, nor its size multiplied out, before it fits the caps.
    if (lineBytes == 0 || bytesPerLine != lineBytes || height == 0
        || height > m_caps.linesLeft(lineBytes, m_heldBytes) || m_pages.size() >= kMaxPages) {
        m_state = State::broken;
        return false;
    }
    // At most the page cap by now, since the height passed linesLeft(). Until this much data has
    // arrived, the header stays buffered and is checked again on the next read().
    const qsizetype dataSize = qsizetype(height) * bytesPerLine;
    if (m_buffer.size() < kPageHeaderSize + dataSize)
        return false;
    QImage page(int(width), int(height), format);
    // A failed allocation gives a null image. The sizes must match exactly because the copy below
    // fills the image in one go.
    if (page.isNull() || page.sizeInBytes() != dataSize) {
        m_state = State::broken;
        return false;
    }
    std::memcpy(page.bits(), m_buffer.constData() + kPageHeaderSize, size_t(dataSize));
    if (format == QImage::Format_Mono)
        page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    m_heldBytes += dataSize;
    m_pages.append(std::move(page));
    // Puts the next record's tag at the front, where readRecord() looks for it.
    m_buffer.remove(0, kPageHeaderSize + dataSize);
    return true;
}

Scan ScanReader::result() const
{
    // A stream cut off before its end record counts as failed, and pages already read are
    // withheld.
    if (m_state != State::ended)
        return {};
    if (m_outcome != Scan::Outcome::scanned)
        return {m_outcome, {}};
    return {m_outcome, m_pages};
}

} // namespace SaneScanner::Wire
