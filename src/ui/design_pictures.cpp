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
// little-endian), for a palette picture its 256 colours as R, G, B, A, then the rows, each padded
// to a multiple of 4 bytes. Every layout is a byte sequence, the same on every machine.
struct RawLayout {
    char magic[8];
    QImage::Format format;
    int bytesPerPixel;
};
constexpr RawLayout kRawLayouts[] = {
    {{'S', 'M', 'R', 'G', 'B', '2', '4', '\n'}, QImage::Format_RGB888, 3},    // R, G, B
    {{'S', 'M', 'R', 'G', 'B', 'A', '3', '2'}, QImage::Format_RGBA8888, 4},  // R, G, B, A
    {{'S', 'M', 'I', 'N', 'D', 'E', 'X', '8'}, QImage::Format_Indexed8, 1},  // palette indices
};
constexpr qsizetype kRawHeader = 16;
constexpr int kPaletteSize = 256;

// The picture in `data`, which outlives it unless `keep` owns it; null if it is not one.
QImage rawImage(const uchar *data, qsizetype size, const QByteArray &keep)
{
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
    const bool indexed = layout->format == QImage::Format_Indexed8;
    const qsizetype paletteBytes = indexed ? kPaletteSize * 4 : 0;
    const qsizetype stride = (qsizetype(width) * layout->bytesPerPixel + 3) / 4 * 4;
    if (size != kRawHeader + paletteBytes + stride * qsizetype(height))
        return {};

    const uchar *pixels = data + kRawHeader + paletteBytes;
    // Read-only data the image does not own: never written, and freed with the image when it is
    // an unpacked copy.
    QImage image;
    if (keep.isNull()) {
        image = QImage(pixels, int(width), int(height), stride, layout->format);
    } else {
        auto *owned = new QByteArray(keep);
        image = QImage(pixels, int(width), int(height), stride, layout->format,
                       [](void *bytes) { delete static_cast<QByteArray *>(bytes); }, owned);
    }
    if (indexed) {
        QList<QRgb> palette(kPaletteSize);
        for (int i = 0; i < kPaletteSize; ++i) {
            const uchar *c = data + kRawHeader + 4 * i;
            palette[i] = qRgba(c[0], c[1], c[2], c[3]);
        }
        image.setColorTable(palette);
    }
    if (reinterpret_cast<std::uintptr_t>(pixels) % 4 != 0)
        image = image.copy();  // an owned, aligned copy where the compiler placed the data oddly
    return image;
}

QPixmap rawPicture(const QString &path)
{
    const QResource resource(path);
    if (!resource.isValid())
        return {};
    QImage image;
    if (resource.compressionAlgorithm() == QResource::NoCompression) {
        image = rawImage(resource.data(), qsizetype(resource.size()), {});
    } else {
        // A packed picture (one shown only on request) is unpacked once, into memory the image
        // owns.
        const QByteArray unpacked = resource.uncompressedData();
        image = rawImage(reinterpret_cast<const uchar *>(unpacked.constData()), unpacked.size(),
                         unpacked);
    }
    if (image.isNull())
        return {};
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
