#include "design.h"

#include <QImage>
#include <QImageReader>
#include <QResource>
#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace stripmixer {

namespace {

// A ".pix" picture: 8 bytes naming the pixel layout, the width and the height (32-bit
// little-endian), then the rows, each padded to a multiple of 4 bytes. Both layouts are byte
// sequences, the same on every machine.
struct RawLayout {
    char magic[8];
    QImage::Format format;
    int bytesPerPixel;
};
constexpr RawLayout kRawLayouts[] = {
    {{'S', 'M', 'R', 'G', 'B', '2', '4', '\n'}, QImage::Format_RGB888, 3},    // R, G, B
    {{'S', 'M', 'R', 'G', 'B', 'A', '3', '2'}, QImage::Format_RGBA8888, 4},  // R, G, B, A
};
constexpr qsizetype kRawHeader = 16;

QPixmap rawPicture(const QString &path)
{
    const QResource resource(path);
    // Compressed data would have to be unpacked first; the resource file stores it plain.
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression)
        return {};
    const auto *data = reinterpret_cast<const uchar *>(resource.data());
    const qsizetype size = qsizetype(resource.size());
    if (!data || size < kRawHeader)
        return {};
    const RawLayout *layout = nullptr;
    for (const RawLayout &candidate : kRawLayouts) {
        if (std::memcmp(data, candidate.magic, sizeof candidate.magic) == 0)
            layout = &candidate;
    }
    if (!layout)
        return {};
    const auto width = qFromLittleEndian<quint32>(data + 8);
    const auto height = qFromLittleEndian<quint32>(data + 12);
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        return {};
    const qsizetype stride = (qsizetype(width) * layout->bytesPerPixel + 3) / 4 * 4;
    if (size != kRawHeader + stride * qsizetype(height))
        return {};

    const uchar *pixels = data + kRawHeader;
    // Read-only data the image does not own: shared, never written, never freed.
    QImage image(pixels, int(width), int(height), stride, layout->format);
    if (reinterpret_cast<std::uintptr_t>(pixels) % 4 != 0)
        image = image.copy();  // an owned, aligned copy where the compiler placed the data oddly
    // Kept in its own layout, the pixmap shares the image's pixels instead of converting them.
    return QPixmap::fromImage(std::move(image), Qt::NoFormatConversion);
}

}  // namespace

QPixmap designPicture(const QString &path)
{
    if (path.endsWith(QLatin1String(".pix")))
        return rawPicture(path);
    QImageReader reader(path, "png");
    // Told the format, the reader goes straight to its own PNG code instead of asking every
    // image plugin whether it knows the data.
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

}  // namespace stripmixer
