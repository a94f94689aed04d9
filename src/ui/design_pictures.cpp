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
// little-endian), then the rows, each padded to a multiple of 4 bytes. Every layout is a byte
// sequence, the same on every machine.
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

// A picture in parts: "SMPARTS8", the whole drawing's width and height, its 256 colours as R, G,
// B, A, the number of parts, each part's left, top, width and height, then each part's rows of
// palette indices in turn, padded to a multiple of 4 bytes; numbers 32-bit little-endian.
constexpr char kPartsMagic[8] = {'S', 'M', 'P', 'A', 'R', 'T', 'S', '8'};
constexpr int kPaletteSize = 256;
constexpr qsizetype kPartsHeader = kRawHeader + kPaletteSize * 4 + 4;
constexpr quint32 kMostParts = 4096;
constexpr quint32 kLargestSide = 16384;

// The image over data that outlives it, as it is; an aligned copy where the compiler placed the
// data oddly.
QImage shownInPlace(QImage image)
{
    if (reinterpret_cast<std::uintptr_t>(image.constBits()) % 4 != 0)
        return image.copy();
    return image;
}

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
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide)
        return {};
    const qsizetype stride = (qsizetype(width) * layout->bytesPerPixel + 3) / 4 * 4;
    if (size != kRawHeader + stride * qsizetype(height))
        return {};

    const uchar *pixels = data + kRawHeader;
    // Read-only data the image does not own: never written, and freed with the image when it is
    // an unpacked copy.
    if (keep.isNull())
        return shownInPlace(QImage(pixels, int(width), int(height), stride, layout->format));
    auto *owned = new QByteArray(keep);
    return shownInPlace(QImage(pixels, int(width), int(height), stride, layout->format,
                               [](void *bytes) { delete static_cast<QByteArray *>(bytes); }, owned));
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

PictureParts designPictureParts(const QString &path)
{
    const QResource resource(path);
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression)
        return {};
    const uchar *data = resource.data();
    const auto size = qsizetype(resource.size());
    if (!data || size < kPartsHeader || std::memcmp(data, kPartsMagic, sizeof kPartsMagic) != 0)
        return {};
    const auto width = qFromLittleEndian<quint32>(data + 8);
    const auto height = qFromLittleEndian<quint32>(data + 12);
    const auto count = qFromLittleEndian<quint32>(data + kPartsHeader - 4);
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide
        || count > kMostParts || size < kPartsHeader + 16 * qsizetype(count))
        return {};

    QList<QRgb> palette(kPaletteSize);
    for (int i = 0; i < kPaletteSize; ++i) {
        const uchar *c = data + kRawHeader + 4 * i;
        palette[i] = qRgba(c[0], c[1], c[2], c[3]);
    }
    PictureParts picture;
    picture.size = QSize(int(width), int(height));
    qsizetype offset = kPartsHeader + 16 * qsizetype(count);
    for (quint32 i = 0; i < count; ++i) {
        const uchar *place = data + kPartsHeader + 16 * qsizetype(i);
        const auto left = qFromLittleEndian<quint32>(place);
        const auto top = qFromLittleEndian<quint32>(place + 4);
        const auto partWidth = qFromLittleEndian<quint32>(place + 8);
        const auto partHeight = qFromLittleEndian<quint32>(place + 12);
        if (partWidth == 0 || partHeight == 0 || left >= width || top >= height
            || partWidth > width - left || partHeight > height - top)
            return {};
        const qsizetype stride = (qsizetype(partWidth) + 3) / 4 * 4;
        if (size - offset < stride * qsizetype(partHeight))
            return {};
        QImage part(data + offset, int(partWidth), int(partHeight), stride, QImage::Format_Indexed8);
        part.setColorTable(palette);
        // Kept in its own layout, the pixmap shares the part's pixels instead of converting them.
        picture.parts.append({QPoint(int(left), int(top)),
                              QPixmap::fromImage(shownInPlace(std::move(part)), Qt::NoFormatConversion)});
        offset += stride * qsizetype(partHeight);
    }
    if (offset != size)
        return {};
    return picture;
}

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
