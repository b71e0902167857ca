/*
 * Turns the raw bytes of one scanned frame into a QImage. The layout's depth and colour select the
 * image format, the byte count gives the height, and rows are then copied or, for 16-bit colour,
 * narrowed to 8 bits. A layout or size that cannot make a picture gives no image.
 */
#include "SaneScanner.h"

#include <cstring>

namespace {

// Copies `lines` lines of `bytesPerRow` bytes from `data` into `image`, row by row.
void copyRows(QImage &image, const QByteArray &data, int bytesPerLine, int bytesPerRow)
{
    // QImage pads its rows to four bytes and the frame has its own stride, so one block copy could
    // skew the picture.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), data.constData() + qsizetype(y) * bytesPerLine,
                    size_t(bytesPerRow));
}

// 16-bit RGB samples (native byte order) as 8-bit RGB.
QImage rgb16AsRgb8(const QByteArray &data, int width, int lines, int bytesPerLine)
{
    QImage image(width, lines, QImage::Format_RGB888);
    for (int y = 0; y < lines; ++y) {
        const char *line = data.constData() + qsizetype(y) * bytesPerLine;
        uchar *to = image.scanLine(y);
        for (int sample = 0; sample < width * 3; ++sample) {
            quint16 value = 0;
            std::memcpy(&value, line + sample * 2, sizeof value);
            // Keeps the high byte: 0xABCD becomes 0xAB.
            to[sample] = uchar(value >> 8);
        }
    }
    return image;
}

} // namespace

namespace SaneScanner {

QImage::Format imageFormat(const FrameLayout &layout)
{
    switch (layout.depth) {
    case 1:
        return layout.color ? QImage::Format_Invalid : QImage::Format_Mono;
    case 8:
        return layout.color ? QImage::Format_RGB888 : QImage::Format_Grayscale8;
    case 16:
        return layout.color ? QImage::Format_RGB888 : QImage::Format_Grayscale16;
    default:
        return QImage::Format_Invalid;
    }
}

std::optional<QImage> imageFromFrame(const FrameLayout &layout, const QByteArray &data)
{
    const int channels = layout.color ? 3 : 1;
    const int width = layout.pixelsPerLine;
    if (width <= 0 || layout.bytesPerLine <= 0)
        return std::nullopt;
    // An incomplete last line is dropped: 1000 bytes at 300 a line make 3 lines.
    const qsizetype lines = data.size() / layout.bytesPerLine;
    const qsizetype bitsPerRow = qsizetype(width) * channels * layout.depth;
    // Rounds bits up to bytes, so 10 one-bit pixels need 2; a longer row would read past its line.
    if (lines <= 0 || lines > 1'000'000 || (bitsPerRow + 7) / 8 > layout.bytesPerLine)
        return std::nullopt;
    const int rowBytes = int((bitsPerRow + 7) / 8);
    const int height = int(lines);

    const QImage::Format format = imageFormat(layout);
    if (format == QImage::Format_Invalid)
        return std::nullopt;
    // Must precede the plain copy, whose 6 bytes a pixel would overrun RGB888's 3.
    if (layout.color && layout.depth == 16)
        return rgb16AsRgb8(data, width, height, layout.bytesPerLine);

    QImage image(width, height, format);
    if (image.isNull())
        return std::nullopt;
    // In SANE's one-bit gray a set bit is black, hence index 1.
    if (format == QImage::Format_Mono)
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    copyRows(image, data, layout.bytesPerLine, rowBytes);
    return image;
}

} // namespace SaneScanner
