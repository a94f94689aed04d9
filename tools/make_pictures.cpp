// Paints the program's pictures and writes them as PNGs into src/resources/pictures/.
// Everything is drawn from code (seeded randomness included), so a rerun gives the same files.
//
//   make_pictures [output folder]

#include <QColor>
#include <QConicalGradient>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>
#include <QtMath>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Empty until main sets it from the command line or the build's default. The save, writeFile and
// saveDesktopIcons functions all build their paths from it, so no picture may be written before
// main has filled it in.
QString g_outDir;

// The button pictures use white as their mask colour, so nothing drawn may be pure white.
const QColor kMask(255, 255, 255);

// Uses Comic Neue when it is installed and DejaVu Sans otherwise. The choice is kept in a
// function-local static, so the font database is asked once and every picture of a run uses the
// same family. main prints the result, so the log shows which font shaped the text.
QString fontFamily()
{
    static const QString family = QFontDatabase::families().contains(QStringLiteral("Comic Neue"))
                                      ? QStringLiteral("Comic Neue")
                                      : QStringLiteral("DejaVu Sans");
    return family;
}

// Rounds the size to whole pixels, so fractional sizes passed in land on the nearest pixel size.
// It asks for no hinting, so the widths that fittedFont measures follow the glyph outlines rather
// than a grid-fitted rendering.
QFont boldFont(qreal pixelSize, bool italic = false)
{
    QFont font(fontFamily());
    font.setPixelSize(qRound(pixelSize));
    font.setBold(true);
    font.setItalic(italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The largest bold font, not above startPx, whose rendering of text fits maxWidth.
QFont fittedFont(const QString &text, qreal maxWidth, int startPx, bool italic = false)
{
    // Tries sizes from startPx down to 7 and returns the first one that fits. For example,
    // fittedFont("Connect", 108, 20) measures at 20 px, then 19, and so on, and stops at the first
    // width of 108 px or less.
    for (int px = startPx; px > 6; --px) {
        const QFont font = boldFont(px, italic);
        if (QFontMetricsF(font).horizontalAdvance(text) <= maxWidth)
            return font;
    }
    // Reached only when even 7 px is too wide. The 7 px font is returned anyway, so the text can
    // then run past maxWidth.
    return boldFont(7, italic);
}

// A failed write ends the whole run with status 1, so an incomplete set of pictures is never
// reported as finished. On success it prints the path and size as a progress log.
void save(const QImage &image, const QString &name)
{
    const QString path = QDir(g_outDir).filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    std::printf("%s  %d x %d\n", qPrintable(path), image.width(), image.height());
}

// The picture in at most 256 colours: median cut over its colours (weighted by how often each
// occurs), then serpentine Floyd-Steinberg dithering, so smooth shades keep no bands. Gives the
// same image for the same picture.
QImage inPaletteColours(const QImage &picture)
{
    // Working in RGB32 means every pixel can be read as one QRgb word. Any alpha in the source is
    // dropped here, so transparent pictures should not be passed in.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    // Maps each distinct colour to the number of pixels that have it. The alpha bits are forced on
    // so the same colour always gives the same key.
    QHash<QRgb, quint32> counts;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            ++counts[line[x] | 0xff000000u];
    }
    // One distinct colour, split into its red, green and blue channels, together with its pixel
    // count.
    struct Entry {
        int c[3];
        quint32 count;
    };
    std::vector<Entry> entries;
    entries.reserve(std::size_t(counts.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        entries.push_back({{qRed(it.key()), qGreen(it.key()), qBlue(it.key())}, it.value()});
    // Hash order is not stable between runs; sorted, the cut is.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        // Orders by red, then green, then blue. This gives the same starting sequence on every
        // run.
        return std::lexicographical_compare(a.c, a.c + 3, b.c, b.c + 3);
    });

    // A half-open range [begin, end) of entries. Each split replaces one box with two adjacent
    // ranges, so the boxes always partition the whole entry list with no gaps or overlaps.
    struct Box {
        std::size_t begin, end;
    };
    // Returns the largest channel spread (max minus min) in a box, and through axisOut the channel
    // that has it. Ties go to the lower channel because the test is strict. Example: reds 10..200,
    // greens 50..60 and blues 0..0 give 190 on axis 0.
    const auto widest = [&entries](const Box &box, int *axisOut) {
        int best = -1, axis = 0;
        for (int a = 0; a < 3; ++a) {
            int lo = 255, hi = 0;
            for (std::size_t i = box.begin; i < box.end; ++i) {
                lo = std::min(lo, entries[i].c[a]);
                hi = std::max(hi, entries[i].c[a]);
            }
            if (hi - lo > best) {
                best = hi - lo;
                axis = a;
            }
        }
        if (axisOut)
            *axisOut = axis;
        return best;
    };
    // Starts with a single box that holds every colour. Each box ends up as one palette entry.
    std::vector<Box> boxes{{0, entries.size()}};
    while (boxes.size() < 256) {
        // Split the box whose colours spread furthest, weighted by the pixels it covers.
        std::size_t pick = boxes.size();
        double pickScore = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].end - boxes[b].begin < 2)
                continue;
            double pixels = 0;
            for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i)
                pixels += entries[i].count;
            // The spread is weighted by the square root of the box's pixel count. Example: spread
            // 100 over 400 pixels scores 2000, while spread 40 over 10000 pixels scores 4000, so
            // the large flat area is split first. Two distinct colours always differ in some
            // channel, so any splittable box scores at least 1.
            const double score = widest(boxes[b], nullptr) * std::sqrt(pixels);
            if (score > pickScore) {
                pickScore = score;
                pick = b;
            }
        }
        // No splittable box is left, which means the picture has fewer than 256 distinct colours
        // and each one already has its own box.
        if (pick == boxes.size())
            break;
        const Box box = boxes[pick];
        int axis = 0;
        widest(box, &axis);
        // Sorts along the widest channel. The sort is stable, so entries with equal values keep
        // their earlier order and the cut comes out the same on every run.
        std::stable_sort(entries.begin() + qsizetype(box.begin), entries.begin() + qsizetype(box.end),
                         [axis](const Entry &a, const Entry &b) { return a.c[axis] < b.c[axis]; });
        quint64 total = 0;
        for (std::size_t i = box.begin; i < box.end; ++i)
            total += entries[i].count;
        std::size_t cut = box.begin;
        // Places the cut at the pixel-weighted median. Example: counts 5, 1, 1, 10 (total 17, half
        // 8) move the cut past 5, 1 and 1 (seen 7), then stop, because 7 + 10 > 8. The cut lands
        // on the fourth entry.
        for (quint64 seen = 0; cut < box.end - 1 && seen + entries[cut].count <= total / 2; ++cut)
            seen += entries[cut].count;
        // Keeps at least one entry on each side. When the first entry alone holds more than half
        // the pixels, the loop leaves the cut at begin, and this moves it to begin + 1.
        cut = std::clamp(cut, box.begin + 1, box.end - 1);
        // The lower half replaces the split box in place and the upper half is appended. The
        // palette order therefore follows the order of the splits.
        boxes[pick] = {box.begin, cut};
        boxes.push_back({cut, box.end});
    }

    // Each palette colour is the pixel-weighted mean of its box. Every box has at least one entry
    // with a count of one or more, so the weight is never zero.
    QList<QRgb> palette;
    for (const Box &box : boxes) {
        double sum[3] = {0, 0, 0}, weight = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            for (int a = 0; a < 3; ++a)
                sum[a] += double(entries[i].c[a]) * entries[i].count;
            weight += entries[i].count;
        }
        palette.append(qRgb(qRound(sum[0] / weight), qRound(sum[1] / weight), qRound(sum[2] / weight)));
    }
    // Pads the colour table to exactly 256 entries, which saveParts writes in full. nearest keeps
    // the lowest index when distances tie, so a padding black is never picked over a real colour
    // that sits at the same distance.
    while (palette.size() < 256)
        palette.append(qRgb(0, 0, 0));

    // A brute-force search for the smallest squared RGB distance over every palette entry. With
    // 256 entries this is slow but gives the same answer every time.
    const auto nearest = [&palette](int r, int g, int b) {
        int best = 0, bestDistance = INT_MAX;
        for (int i = 0; i < palette.size(); ++i) {
            const int dr = qRed(palette[i]) - r, dg = qGreen(palette[i]) - g, db = qBlue(palette[i]) - b;
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return best;
    };
    // One byte per pixel, each byte an index into the palette above. saveParts relies on this
    // layout.
    QImage indexed(rgb.size(), QImage::Format_Indexed8);
    indexed.setColorTable(palette);
    const int w = rgb.width();
    // The error still to spread, per channel, on this row and the next (one pixel of margin).
    std::vector<float> here(std::size_t(w + 2) * 3, 0.f), below(std::size_t(w + 2) * 3, 0.f);
    // Even rows run left to right and odd rows right to left. Without this the spread error always
    // drifts the same way and leaves diagonal streaks.
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uchar *out = indexed.scanLine(y);
        const bool forward = y % 2 == 0;
        const int step = forward ? 1 : -1;
        for (int i = 0; i < w; ++i) {
            // i counts the steps along the row, while x is the real column. On an odd row of width
            // 740, i = 0 is x = 739.
            const int x = forward ? i : w - 1 - i;
            // The error arrays carry one margin cell at each end, so pixel x lives at x + 1. Error
            // pushed past either edge lands in a margin and is never read.
            const float *e = &here[std::size_t(x + 1) * 3];
            // The wanted colour is the pixel plus the carried error, so it can fall below 0 or
            // above 255. It is clamped only for the lookup; the error below uses the unclamped
            // value.
            const float want[3] = {qRed(line[x]) + e[0], qGreen(line[x]) + e[1], qBlue(line[x]) + e[2]};
            const int index = nearest(std::clamp(qRound(want[0]), 0, 255),
                                      std::clamp(qRound(want[1]), 0, 255),
                                      std::clamp(qRound(want[2]), 0, 255));
            out[x] = uchar(index);
            const int got[3] = {qRed(palette[index]), qGreen(palette[index]), qBlue(palette[index])};
            for (int a = 0; a < 3; ++a) {
                const float error = want[a] - float(got[a]);
                // The error is split 7/16 to the next pixel, and 3/16, 5/16 and 1/16 to the row
                // below: behind, under and ahead. Ahead follows step, so it flips on odd rows.
                // Example: a red error of 16 hands on 7, 3, 5 and 1.
                here[std::size_t(x + 1 + step) * 3 + std::size_t(a)] += error * 7 / 16;
                below[std::size_t(x + 1 - step) * 3 + std::size_t(a)] += error * 3 / 16;
                below[std::size_t(x + 1) * 3 + std::size_t(a)] += error * 5 / 16;
                below[std::size_t(x + 1 + step) * 3 + std::size_t(a)] += error * 1 / 16;
            }
        }
        // The next row's collected error becomes the current row's. The old array is reused and
        // cleared so it can collect the row after.
        std::swap(here, below);
        std::fill(below.begin(), below.end(), 0.f);
    }
    return indexed;
}

// Writes four bytes, low byte first. Example: 740 (0x2E4) becomes E4 02 00 00.
void put32(QByteArray &bytes, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xff));
}

// The size is used only in the log line. Both a failed open and a short write end the run with
// status 1.
void writeFile(const QByteArray &bytes, const QString &name, QSize size)
{
    const QString path = QDir(g_outDir).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    std::printf("%s  %d x %d, %lld bytes\n", qPrintable(path), size.width(), size.height(),
                static_cast<long long>(bytes.size()));
}

// A picture as the window keeps it (".pix"): 8 bytes naming the layout, the width and the
// height (32-bit little-endian), then the rows of R, G, B (opaque) or R, G, B, A bytes, each row
// padded to a multiple of 4 bytes. The window shows it without decoding.
void saveRaw(const QImage &picture, const QString &name)
{
    // The output layout depends on whether the picture has alpha. Icons become SMRGBA32, and
    // opaque pictures such as the logo and buttons become SMRGB24.
    QImage image;
    QByteArray bytes;
    int bytesPerPixel = 0;
    if (picture.hasAlphaChannel()) {
        // RGBA8888 stores R, G, B, A bytes in that order with straight (not premultiplied) alpha.
        // A premultiplied icon is converted to that form here.
        image = picture.convertToFormat(QImage::Format_RGBA8888);
        // Both layout names are exactly 8 bytes, and passing the length copies them byte for byte.
        bytes = QByteArray("SMRGBA32", 8);
        bytesPerPixel = 4;
    } else {
        image = picture.convertToFormat(QImage::Format_RGB888);
        bytes = QByteArray("SMRGB24\n", 8);
        bytesPerPixel = 3;
    }
    put32(bytes, quint32(image.width()));
    put32(bytes, quint32(image.height()));
    const int rowBytes = image.width() * bytesPerPixel;
    // Rounds each row up to a multiple of 4 bytes. Example: the 115-pixel-wide buttons give 345
    // bytes per row, padded to 348 with 3 zeros. The 192-pixel-wide logo gives 576 bytes, which
    // needs no padding.
    const int stride = (rowBytes + 3) / 4 * 4;
    for (int y = 0; y < image.height(); ++y) {
        // Copies only the pixel bytes of each scanline. Any padding QImage keeps at the end of its
        // own lines is left out.
        bytes.append(reinterpret_cast<const char *>(image.constScanLine(y)), rowBytes);
        bytes.append(stride - rowBytes, '\0');
    }
    writeFile(bytes, name, image.size());
}

// Every picture the program shows: the PNG to look at, the raw copy to show.
void saveBoth(const QImage &picture, const QString &stem)
{
    // The PNG and the raw copy share the stem, so each picture appears as stem.png and stem.pix.
    save(picture, stem + QStringLiteral(".png"));
    saveRaw(picture, stem + QStringLiteral(".pix"));
}

// Where the window shows its background, narrow or wide: everything else lies under a control
// that always covers it. The window's test TheStoredBackgroundHoldsEveryPixelTheWindowPaints
// checks this against the window, and prints the table anew when the layout has changed.
const std::vector<QRect> kBackgroundShown = {
    {196, 0, 523, 84}, {0, 84, 719, 8}, {0, 92, 8, 1}, {209, 92, 7, 1}, {521, 92, 198, 1},
    {0, 93, 8, 204}, {209, 93, 7, 204}, {521, 93, 7, 204}, {713, 93, 6, 204}, {0, 297, 8, 7},
    {209, 297, 319, 7}, {713, 297, 6, 7}, {0, 304, 8, 45}, {209, 304, 7, 45}, {521, 304, 7, 45},
    {713, 304, 6, 45}, {0, 349, 216, 7}, {521, 349, 7, 7}, {713, 349, 6, 7}, {0, 356, 8, 25},
    {209, 356, 7, 25}, {521, 356, 7, 25}, {713, 356, 6, 25}, {0, 381, 8, 7}, {209, 381, 319, 7},
    {713, 381, 6, 7}, {0, 388, 8, 25}, {209, 388, 7, 25}, {521, 388, 7, 25}, {713, 388, 6, 25},
    {0, 413, 216, 7}, {521, 413, 7, 7}, {713, 413, 6, 7}, {0, 420, 8, 57}, {209, 420, 7, 57},
    {521, 420, 7, 57}, {713, 420, 6, 57}, {0, 477, 216, 7}, {521, 477, 7, 7}, {713, 477, 6, 7},
    {0, 484, 8, 57}, {209, 484, 7, 57}, {521, 484, 7, 57}, {713, 484, 6, 57}, {0, 541, 216, 7},
    {521, 541, 7, 7}, {713, 541, 6, 7}, {0, 548, 8, 9}, {209, 548, 7, 9}, {521, 548, 7, 9},
    {713, 548, 6, 9}, {0, 557, 8, 7}, {209, 557, 319, 7}, {713, 557, 6, 7}, {0, 564, 8, 61},
    {209, 564, 7, 61}, {521, 564, 7, 61}, {713, 564, 6, 61}, {0, 625, 528, 11}, {713, 625, 6, 11},
    {0, 636, 8, 22}, {521, 636, 7, 22}, {713, 636, 6, 22}, {0, 658, 719, 9},
};

// A palette picture kept only where it is seen ("SMPARTS8"): the layout's name, the whole
// picture's width and height, its 256 colours of R, G, B, A, the number of parts, each part's
// left, top, width and height, then each part's rows of palette indices in turn, padded to a
// multiple of 4 bytes; numbers 32-bit little-endian. The window shows the parts without decoding.
void saveParts(const QImage &picture, const std::vector<QRect> &parts, const QString &stem)
{
    // Expects an Indexed8 picture such as inPaletteColours returns: one byte per pixel and a
    // colour table. The PNG keeps the whole picture; only the .pix file is limited to the parts.
    save(picture, stem + QStringLiteral(".png"));
    QByteArray bytes("SMPARTS8", 8);
    put32(bytes, quint32(picture.width()));
    put32(bytes, quint32(picture.height()));
    const QList<QRgb> colours = picture.colorTable();
    for (int i = 0; i < 256; ++i) {
        // Any table shorter than 256 is filled with transparent black, so the file always holds
        // 1024 colour bytes. Entries made with qRgb carry an alpha of 255.
        const QRgb c = i < colours.size() ? colours[i] : 0;
        for (const int v : {qRed(c), qGreen(c), qBlue(c), qAlpha(c)})
            bytes.append(char(v));
    }
    // Writes the part count and every rectangle before any pixels. A reader can therefore find
    // each part's rows by adding up the widths and heights before it.
    put32(bytes, quint32(parts.size()));
    for (const QRect &part : parts) {
        for (const int v : {part.left(), part.top(), part.width(), part.height()})
            put32(bytes, quint32(v));
    }
    for (const QRect &part : parts) {
        // Rows are read straight from the scanlines, so every part must lie inside the picture.
        // Each row is padded to a multiple of 4: a part 523 wide gets one zero byte, and a part 7
        // wide gets one.
        const int stride = (part.width() + 3) / 4 * 4;
        // QRect::bottom() is top + height - 1, so this loop covers exactly height rows.
        for (int y = part.top(); y <= part.bottom(); ++y) {
            bytes.append(reinterpret_cast<const char *>(picture.constScanLine(y)) + part.left(),
                         part.width());
            bytes.append(stride - part.width(), '\0');
        }
    }
    writeFile(bytes, stem + QStringLiteral(".pix"), picture.size());
}

// Straight-line interpolation of each channel, alpha included: t = 0 gives a and t = 1 gives b.
// Example: mixing (255, 30, 30) with white at 0.55 gives green 30 + 225 × 0.55 ≈ 154.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Antialiasing leaves a pale fringe against the mask; snapping near-white to white keeps the
// transparent edge clean once the mask colour is knocked out.
void snapNearWhite(QImage &image)
{
    // The image must be 32 bits per pixel, because its lines are reinterpreted as QRgb. The
    // buttons pass RGB32. A pixel of (250, 248, 247) becomes mask white, while one with any
    // channel at 245 or below keeps its colour.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (qRed(p) >= 246 && qGreen(p) >= 246 && qBlue(p) >= 246)
                line[x] = kMask.rgb();
        }
    }
}

// Text with a soft grey drop shadow, centred in rect.
void shadowedText(QPainter &p, const QRectF &rect, const QString &text, const QFont &font,
                  const QColor &top, const QColor &bottom)
{
    // The shadow goes first, 1.2 px down and to the right in light grey, so the coloured text
    // painted next covers all of it except the offset edge.
    p.setFont(font);
    p.setPen(QColor(190, 190, 196));
    p.drawText(rect.translated(1.2, 1.2), Qt::AlignCenter, text);

    // A vertical gradient through the glyphs gives the word some depth.
    QLinearGradient g(0, rect.top() + 2, 0, rect.bottom() - 2);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(QBrush(g), 1));
    p.drawText(rect, Qt::AlignCenter, text);
}

// ---------------------------------------------------------------------------------------------
// The window background: a hue wheel with a white heart, laid on with visible brush strokes.

// Where red sits on the wheel, counter-clockwise from the right. Turned so that the top, behind
// the yellow title, is blue and violet.
constexpr qreal kRedAngle = 200;

// The hue is the angle minus kRedAngle, wrapped into 0..360. Example: an angle of 200 gives 0
// (red), and 90, straight up, gives 250 (blue-violet).
QColor wheelColour(qreal angleDeg, qreal radiusFraction)
{
    // Hue runs like the conical gradient below: counter-clockwise from kRedAngle.
    qreal hue = std::fmod(angleDeg - kRedAngle, 360.0);
    if (hue < 0)
        hue += 360.0;
    // Saturation starts at 0.1 at the centre and is full from about 0.53 of the reach outwards.
    // Value stays at 1 up to 0.75, then drops by 0.9 per unit, reaching 0.775 at the full reach.
    const qreal sat = qBound(0.0, 0.1 + radiusFraction * 1.7, 1.0);
    const qreal val = qBound(0.0, 1.0 - qMax(0.0, radiusFraction - 0.75) * 0.9, 1.0);
    return QColor::fromHsvF(float(hue / 360.0), float(sat), float(val));
}

QImage paintBackground()
{
    // The picture is larger than the area listed in kBackgroundShown. Only the listed rectangles
    // reach the .pix file.
    const int w = 740, h = 691;
    const QPointF centre(360, 330);
    const qreal reach = 520; // radius at which the colours are fully saturated and darkening
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Ground layer: the wheel itself.
    QConicalGradient wheel(centre, kRedAngle);
    // Thirteen stops with hues i/12, where fmod turns the last hue back to 0. The wheel therefore
    // closes on the same red where it began.
    for (int i = 0; i <= 12; ++i)
        wheel.setColorAt(i / 12.0, QColor::fromHsvF(float(std::fmod(i / 12.0, 1.0)), 1.0f, 0.95f));
    p.fillRect(image.rect(), wheel);

    // White heart fading into the colours, and a gentle darkening towards the far corners.
    QRadialGradient heart(centre, reach);
    heart.setColorAt(0.0, QColor(255, 252, 245, 245));
    heart.setColorAt(0.12, QColor(255, 250, 240, 180));
    heart.setColorAt(0.38, QColor(255, 250, 240, 40));
    heart.setColorAt(0.55, QColor(255, 255, 255, 0));
    heart.setColorAt(0.85, QColor(0, 0, 0, 0));
    heart.setColorAt(1.0, QColor(20, 10, 30, 110));
    p.fillRect(image.rect(), heart);

    // Brush strokes: each a bundle of bristles following the wheel round, tinted by where it lies.
    QRandomGenerator rng(20250514);
    auto uniform = [&rng](qreal lo, qreal hi) { return lo + rng.generateDouble() * (hi - lo); };
    // Stroke centres may fall up to 20 px outside the picture, so the strokes also cover the
    // edges.
    for (int s = 0; s < 2600; ++s) {
        const qreal x = uniform(-20, w + 20);
        const qreal y = uniform(-20, h + 20);
        const QPointF d = QPointF(x, y) - centre;
        const qreal r = std::hypot(d.x(), d.y());
        // The y difference is negated because image y grows downwards. The angle then runs
        // counter-clockwise, like the conical gradient and wheelColour.
        const qreal angle = qRadiansToDegrees(std::atan2(-d.y(), d.x()));
        const qreal frac = r / reach;
        // The hue is nudged by up to 9 degrees and the radius by up to 0.06, so neighbouring
        // strokes differ slightly from the ground beneath them.
        QColor colour = wheelColour(angle + uniform(-9, 9), frac + uniform(-0.06, 0.06));
        // QColor::lighter with a factor below 100 darkens. The range 84..112 therefore gives both
        // darker and lighter strokes.
        colour = colour.lighter(int(uniform(84, 112)));

        // Mostly tangential, with a slight outward swirl.
        const qreal tangent = std::atan2(-d.y(), d.x()) + M_PI / 2 + uniform(-0.25, 0.45);
        const qreal length = uniform(18, 26) + frac * uniform(20, 46);
        const qreal width = uniform(5, 9) + frac * 6;
        // The sine is negated to turn the counter-clockwise angle back into y-down image
        // coordinates.
        const QPointF dir(std::cos(tangent), -std::sin(tangent));
        const QPointF normal(-dir.y(), dir.x());
        const qreal bend = uniform(-0.35, 0.35) * length;

        const int bristles = 5;
        for (int b = 0; b < bristles; ++b) {
            // Spreads the five bristles evenly across the stroke width. For a width of 7 the
            // offsets are -2.8, -1.4, 0, 1.4 and 2.8.
            const qreal offset = (b - (bristles - 1) / 2.0) * width / bristles;
            const QPointF start = QPointF(x, y) + normal * offset - dir * (length / 2);
            // Each bristle gets 80 to 100 % of the stroke length, so the stroke ends look ragged.
            const QPointF end = start + dir * length * uniform(0.8, 1.0);
            const QPointF control = (start + end) / 2 + normal * bend;
            QPainterPath path(start);
            path.quadTo(control, end);
            QColor c = colour.lighter(int(uniform(90, 108)));
            c.setAlpha(int(uniform(40, 110)));
            // Each pen is 1.6 times the bristle spacing, so neighbouring bristles overlap and no
            // gap shows between them.
            p.setPen(QPen(c, width / bristles * 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(path);
        }
    }

    // A last few pale daubs around the heart, where the paint is thickest.
    for (int s = 0; s < 90; ++s) {
        // Daubs fall within 90 px of the centre and lie along the circle through their own
        // position.
        const qreal a = uniform(0, 2 * M_PI);
        const qreal r = uniform(0, 90);
        const QPointF c = centre + QPointF(std::cos(a) * r, std::sin(a) * r);
        QColor colour(255, 250, 238, int(uniform(30, 80)));
        p.setPen(QPen(colour, uniform(4, 9), Qt::SolidLine, Qt::RoundCap));
        const QPointF dir(std::cos(a + M_PI / 2), std::sin(a + M_PI / 2));
        p.drawLine(c - dir * uniform(6, 16), c + dir * uniform(6, 16));
    }
    // The painter must be finished before scanLine is edited directly below.
    p.end();

    // Canvas grain.
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // bounded(13) gives 0..12, so n runs from -6 to +6. An extra -3 hits every pixel where
            // (7x + 3y) is a multiple of 5, a regular weave of one pixel in five. The same n goes
            // to all three channels, so the grain shifts brightness but not hue.
            const int n = int(rng.bounded(13)) - 6 + (((x * 7 + y * 3) % 5 == 0) ? -3 : 0);
            const QRgb px = line[x];
            line[x] = qRgb(qBound(0, qRed(px) + n, 255), qBound(0, qGreen(px) + n, 255),
                           qBound(0, qBlue(px) + n, 255));
        }
    }
    return image;
}

// ---------------------------------------------------------------------------------------------
// The logo and the icon share one mark: three overlapping lights that mix to white.

// The icon lights with Screen rather than Plus: its SVG twin can say Screen (mix-blend-mode),
// and over a dark ground the two look alike.
void paintMixMark(QPainter &p, const QPointF &centre, qreal radius,
                  QPainter::CompositionMode light = QPainter::CompositionMode_Plus)
{
    // Three discs of the full radius sit 0.62 radius from the centre: up (-90, since y runs down),
    // lower left (150) and lower right (30). With Plus, the three overlap to white; for example,
    // red channels add up to 255 + 40 + 50, which clips at 255.
    const qreal spread = radius * 0.62;
    const QColor colours[3] = {QColor(255, 40, 40), QColor(40, 255, 70), QColor(50, 90, 255)};
    const qreal angles[3] = {-90, 150, 30};
    // save and restore keep the composition mode, pen and brush from leaking into whatever the
    // caller paints next.
    p.save();
    p.setCompositionMode(light);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        const qreal a = qDegreesToRadians(angles[i]);
        const QPointF c = centre + QPointF(std::cos(a), std::sin(a)) * spread;
        QRadialGradient g(c, radius);
        QColor core = colours[i];
        g.setColorAt(0.0, core);
        g.setColorAt(0.86, core);
        QColor edge = core;
        edge.setAlpha(0);
        g.setColorAt(1.0, edge);
        p.setBrush(g);
        p.drawEllipse(c, radius, radius);
    }
    p.restore();
}

// A strip of 5050 LEDs on a dark flexible board; each LED shines in its colour.
void paintLedStrip(QPainter &p, const QRectF &band, int leds, const QList<QColor> &colours,
                   QPainter::CompositionMode light = QPainter::CompositionMode_Plus)
{
    p.save();
    // The flexible board with its copper edges.
    QLinearGradient boardShade(0, band.top(), 0, band.bottom());
    boardShade.setColorAt(0, QColor(58, 58, 64));
    boardShade.setColorAt(0.5, QColor(30, 30, 34));
    boardShade.setColorAt(1, QColor(18, 18, 20));
    p.setPen(QPen(QColor(150, 110, 60), qMax(0.6, band.height() / 14)));
    p.setBrush(boardShade);
    p.drawRoundedRect(band, band.height() * 0.18, band.height() * 0.18);

    // Example for the logo: 122 / 7 ≈ 17.4 px per LED and a chip of 13 × 0.62 ≈ 8.1 px. For the
    // icon the figures are 184 / 3 ≈ 61.3 and 34 × 0.62 ≈ 21.1.
    const qreal pitch = band.width() / leds;
    const qreal chip = band.height() * 0.62;
    for (int i = 0; i < leds; ++i) {
        const QPointF c(band.left() + pitch * (i + 0.5), band.center().y());
        // Solder pads between the LEDs.
        if (i > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(170, 130, 70));
            const qreal x = band.left() + pitch * i;
            p.drawRect(QRectF(x - chip * 0.08, band.top() + band.height() * 0.22, chip * 0.16,
                              band.height() * 0.18));
            p.drawRect(QRectF(x - chip * 0.08, band.bottom() - band.height() * 0.40, chip * 0.16,
                              band.height() * 0.18));
        }
        // The LED package.
        const QRectF body(c.x() - chip / 2, c.y() - chip / 2, chip, chip);
        p.setPen(QPen(QColor(120, 120, 126), qMax(0.5, chip / 16)));
        p.setBrush(QColor(226, 224, 216));
        p.drawRoundedRect(body, chip * 0.12, chip * 0.12);
        // Its light: a bright core with a coloured glow spilling onto the board.
        const QColor colour = colours[i % colours.size()];
        p.setCompositionMode(light);
        QRadialGradient glow(c, chip * 1.5);
        QColor g0 = colour;
        g0.setAlpha(230);
        QColor g1 = colour;
        g1.setAlpha(90);
        QColor g2 = colour;
        g2.setAlpha(0);
        glow.setColorAt(0, g0);
        glow.setColorAt(0.35, g1);
        glow.setColorAt(1, g2);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, chip * 1.5, chip * 1.5);
        // Only the glow uses the light mode. The white core goes back to SourceOver so it paints
        // on top instead of adding to the glow.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QRadialGradient core(c, chip * 0.36);
        core.setColorAt(0, QColor(255, 255, 255, 250));
        core.setColorAt(0.5, mix(colour, QColor(255, 255, 255), 0.55));
        core.setColorAt(1, colour);
        p.setBrush(core);
        p.drawEllipse(c, chip * 0.34, chip * 0.34);
    }
    p.restore();
}

QImage paintLogo()
{
    // Black ground with no alpha, so the Plus mixing of the mark shows pure light colours. saveRaw
    // writes it as SMRGB24.
    QImage image(192, 80, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    paintMixMark(p, QPointF(31, 38), 17);

    // Wordmark: "Strip" in warm white, "Mixer" running through the three LED colours.
    const QString strip = QStringLiteral("Strip");
    const QString mixer = QStringLiteral("Mixer");
    // Both words are fitted together into 122 px, the same width as the LED strip below from x =
    // 64. The wordmark and the strip therefore end together.
    const QFont font = fittedFont(strip + mixer, 122, 28);
    const QFontMetricsF fm(font);
    const qreal left = 64;
    const qreal baseline = 35;
    QPainterPath stripPath, mixerPath;
    stripPath.addText(left, baseline, font, strip);
    // "Mixer" starts where the advance of "Strip" ends, so the two paths read as one word.
    mixerPath.addText(left + fm.horizontalAdvance(strip), baseline, font, mixer);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(245, 240, 230));
    p.drawPath(stripPath);
    const QRectF mixerBox = mixerPath.boundingRect();
    // The gradient spans exactly the bounding box of "Mixer", so red, green and blue run from its
    // first letter to its last.
    QLinearGradient rgb(mixerBox.left(), 0, mixerBox.right(), 0);
    rgb.setColorAt(0.0, QColor(255, 70, 70));
    rgb.setColorAt(0.5, QColor(70, 230, 110));
    rgb.setColorAt(1.0, QColor(80, 150, 255));
    p.setBrush(rgb);
    p.drawPath(mixerPath);

    paintLedStrip(p, QRectF(64, 44, 122, 13), 7,
                  {QColor(255, 30, 30), QColor(30, 255, 60), QColor(40, 90, 255)});

    QFont tag = boldFont(8);
    tag.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
    p.setFont(tag);
    p.setPen(QColor(150, 150, 158));
    p.drawText(QRectF(62, 61, 126, 14), Qt::AlignCenter, QStringLiteral("RGB LED CONTROLLER"));
    return image;
}

// The application icon, drawn on a 256 grid. iconSvg() below writes the same drawing as SVG
// for the desktop; the program itself shows these rasters, so it needs no SVG support.
const QRectF kIconTile(8, 8, 240, 240);
const qreal kIconTileRadius = 46;
const QPointF kIconMarkCentre(128, 104);
const qreal kIconMarkRadius = 60;
const QRectF kIconStrip(36, 194, 184, 34);
const QList<QColor> kIconLeds = {QColor(255, 30, 30), QColor(30, 255, 60), QColor(40, 90, 255)};

QImage paintIcon(int size)
{
    // Premultiplied ARGB with a transparent fill, so everything outside the rounded tile stays
    // see-through.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything is drawn on the 256 grid and scaled. At size 64 the factor is 0.25, so the tile
    // at 8..248 lands on 2..62.
    p.scale(size / 256.0, size / 256.0);

    QLinearGradient tileShade(0, kIconTile.top(), 0, kIconTile.bottom());
    tileShade.setColorAt(0, QColor(46, 46, 54));
    tileShade.setColorAt(1, QColor(8, 8, 12));
    p.setPen(QPen(QColor(90, 90, 100), 4));
    p.setBrush(tileShade);
    p.drawRoundedRect(kIconTile, kIconTileRadius, kIconTileRadius);

    paintMixMark(p, kIconMarkCentre, kIconMarkRadius, QPainter::CompositionMode_Screen);
    paintLedStrip(p, kIconStrip, int(kIconLeds.size()), kIconLeds,
                  QPainter::CompositionMode_Screen);
    return image;
}

// paintIcon() as SVG, step by step with the same numbers.
class SvgWriter {
public:
    // At most three decimals, no trailing zeros.
    QString n(qreal v) const
    {
        // Three decimals, then trailing zeros and a bare point are cut off. Examples: 37.2 becomes
        // "37.200", then "37.2"; 128 becomes "128"; 10 becomes "10" because only the zeros after
        // the point match.
        static const QRegularExpression trailing(QStringLiteral("\\.?0+$"));
        return QString::number(v, 'f', 3).remove(trailing);
    }
    // Gives #rrggbb without alpha. Transparency is written separately as stop-opacity.
    QString colour(const QColor &c) const { return c.name(QColor::HexRgb); }
    // The opacity attribute appears only for colours that are not fully opaque. Example: alpha 230
    // gives stop-opacity="0.902".
    QString stop(qreal at, const QColor &c) const
    {
        QString text =
            QStringLiteral("<stop offset=\"%1\" stop-color=\"%2\"").arg(n(at), colour(c));
        if (c.alpha() != 255)
            text += QStringLiteral(" stop-opacity=\"%1\"").arg(n(c.alphaF()));
        return text + QStringLiteral("/>");
    }
    // Each gradient gets a fresh id (g1, g2, …) and is added to the defs. The caller refers to it
    // with url(#id). userSpaceOnUse keeps its coordinates on the same 256 grid as the shapes.
    QString radial(const QPointF &c, qreal r, const QList<QPair<qreal, QColor>> &stops)
    {
        const QString id = QStringLiteral("g%1").arg(++m_ids);
        QString text = QStringLiteral("<radialGradient id=\"%1\" gradientUnits=\"userSpaceOnUse\" "
                                      "cx=\"%2\" cy=\"%3\" r=\"%4\">")
                           .arg(id, n(c.x()), n(c.y()), n(r));
        for (const auto &[at, col] : stops)
            text += stop(at, col);
        m_defs += text + QStringLiteral("</radialGradient>\n");
        return id;
    }
    // Always vertical (x1 = x2 = 0), matching the QLinearGradient(0, top, 0, bottom) uses in the
    // raster code.
    QString linear(qreal top, qreal bottom, const QList<QPair<qreal, QColor>> &stops)
    {
        const QString id = QStringLiteral("g%1").arg(++m_ids);
        QString text = QStringLiteral("<linearGradient id=\"%1\" gradientUnits=\"userSpaceOnUse\" "
                                      "x1=\"0\" y1=\"%2\" x2=\"0\" y2=\"%3\">")
                           .arg(id, n(top), n(bottom));
        for (const auto &[at, col] : stops)
            text += stop(at, col);
        m_defs += text + QStringLiteral("</linearGradient>\n");
        return id;
    }
    // SVG paints elements in document order, so calls to add must follow the order in which
    // paintIcon paints.
    void add(const QString &element) { m_body += element + QLatin1Char('\n'); }
    // The screen flag stands in for the raster's CompositionMode_Screen.
    QString circle(const QPointF &c, qreal r, const QString &fill, bool screen) const
    {
        return QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"%3\" fill=\"%4\"%5/>")
            .arg(n(c.x()), n(c.y()), n(r), fill,
                 screen ? QStringLiteral(" style=\"mix-blend-mode:screen\"") : QString());
    }
    // Writes rx only, since SVG takes ry from rx when ry is absent, like the equal radii of
    // drawRoundedRect. The stroke attributes are written only when a stroke colour is given.
    QString rect(const QRectF &r, qreal radius, const QString &fill, const QString &stroke = {},
                 qreal width = 0) const
    {
        QString text = QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"")
                           .arg(n(r.x()), n(r.y()), n(r.width()), n(r.height()));
        if (radius > 0)
            text += QStringLiteral(" rx=\"%1\"").arg(n(radius));
        text += QStringLiteral(" fill=\"%1\"").arg(fill);
        if (!stroke.isEmpty())
            text += QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\"").arg(stroke, n(width));
        return text + QStringLiteral("/>");
    }
    // The defs come before the body, so every url(#id) in the body refers to a gradient already
    // defined.
    QString document() const
    {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!-- Written by tools/make_pictures; the same drawing as the "
                              "program's icon.png. -->\n"
                              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" "
                              "height=\"256\" viewBox=\"0 0 256 256\">\n<defs>\n")
               + m_defs + QStringLiteral("</defs>\n") + m_body + QStringLiteral("</svg>\n");
    }

private:
    // m_defs collects gradient definitions and m_body the shapes in painting order. m_ids numbers
    // the gradients so each id is unique within one writer.
    QString m_defs, m_body;
    int m_ids = 0;
};

QString iconSvg()
{
    // Repeats paintIcon step by step. The mark's colours and angles and the strip's proportions
    // are written out again here, so a change in paintMixMark or paintLedStrip must be made here
    // too.
    SvgWriter svg;
    const QString tile = svg.linear(kIconTile.top(), kIconTile.bottom(),
                                    {{0, QColor(46, 46, 54)}, {1, QColor(8, 8, 12)}});
    svg.add(svg.rect(kIconTile, kIconTileRadius, "url(#" + tile + ")",
                     svg.colour(QColor(90, 90, 100)), 4));

    // paintMixMark
    const qreal spread = kIconMarkRadius * 0.62;
    const QColor colours[3] = {QColor(255, 40, 40), QColor(40, 255, 70), QColor(50, 90, 255)};
    const qreal angles[3] = {-90, 150, 30};
    for (int i = 0; i < 3; ++i) {
        const qreal a = qDegreesToRadians(angles[i]);
        const QPointF c = kIconMarkCentre + QPointF(std::cos(a), std::sin(a)) * spread;
        QColor edge = colours[i];
        edge.setAlpha(0);
        const QString id =
            svg.radial(c, kIconMarkRadius, {{0, colours[i]}, {0.86, colours[i]}, {1, edge}});
        svg.add(svg.circle(c, kIconMarkRadius, "url(#" + id + ")", true));
    }

    // paintLedStrip
    const QRectF band = kIconStrip;
    // The icon has one LED per colour, so indexing kIconLeds directly gives the same colours as
    // the raster's modulo.
    const int leds = int(kIconLeds.size());
    const QString board = svg.linear(
        band.top(), band.bottom(),
        {{0, QColor(58, 58, 64)}, {0.5, QColor(30, 30, 34)}, {1, QColor(18, 18, 20)}});
    svg.add(svg.rect(band, band.height() * 0.18, "url(#" + board + ")",
                     svg.colour(QColor(150, 110, 60)), qMax(0.6, band.height() / 14)));
    const qreal pitch = band.width() / leds;
    const qreal chip = band.height() * 0.62;
    for (int i = 0; i < leds; ++i) {
        const QPointF c(band.left() + pitch * (i + 0.5), band.center().y());
        if (i > 0) {
            const qreal x = band.left() + pitch * i;
            const QString pad = svg.colour(QColor(170, 130, 70));
            svg.add(svg.rect(QRectF(x - chip * 0.08, band.top() + band.height() * 0.22,
                                    chip * 0.16, band.height() * 0.18),
                             0, pad));
            svg.add(svg.rect(QRectF(x - chip * 0.08, band.bottom() - band.height() * 0.40,
                                    chip * 0.16, band.height() * 0.18),
                             0, pad));
        }
        const QRectF body(c.x() - chip / 2, c.y() - chip / 2, chip, chip);
        svg.add(svg.rect(body, chip * 0.12, svg.colour(QColor(226, 224, 216)),
                         svg.colour(QColor(120, 120, 126)), qMax(0.5, chip / 16)));
        const QColor colour = kIconLeds[i];
        QColor g0 = colour, g1 = colour, g2 = colour;
        g0.setAlpha(230);
        g1.setAlpha(90);
        g2.setAlpha(0);
        // The glow circle blends as screen, like the raster glow drawn in the light mode.
        const QString glow = svg.radial(c, chip * 1.5, {{0, g0}, {0.35, g1}, {1, g2}});
        svg.add(svg.circle(c, chip * 1.5, "url(#" + glow + ")", true));
        const QString core = svg.radial(c, chip * 0.36,
                                        {{0, QColor(255, 255, 255, 250)},
                                         {0.5, mix(colour, QColor(255, 255, 255), 0.55)},
                                         {1, colour}});
        // The core is drawn without blending, matching the raster's return to SourceOver before
        // the core.
        svg.add(svg.circle(c, chip * 0.34, "url(#" + core + ")", false));
    }
    return svg.document();
}

// Writes UTF-8 and truncates any older file. A failure ends the run with status 1.
void saveText(const QString &text, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    std::printf("%s\n", qPrintable(path));
}

// The icon for the desktop: SVG and the usual hicolor sizes, beside the pictures.
void saveDesktopIcons()
{
    // The icons go to an icons folder beside the output folder, which is created if it is missing.
    const QString folder = QDir(g_outDir).filePath(QStringLiteral("../icons"));
    QDir().mkpath(folder);
    saveText(iconSvg(), QDir(folder).filePath(QStringLiteral("stripmixer.svg")));
    // Each size is painted fresh at that size rather than scaled down from a larger raster, so the
    // small icons keep sharp edges.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString path = QDir(folder).filePath(QStringLiteral("stripmixer_%1.png").arg(size));
        if (!paintIcon(size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        std::printf("%s\n", qPrintable(path));
    }
}

// ---------------------------------------------------------------------------------------------
// Button pictures, on white (the mask colour).

QLinearGradient metal(qreal top, qreal bottom, const QColor &light, const QColor &dark)
{
    // The middle stop sits 45 % of the way from light to dark. Example: light (104, 106, 122) and
    // dark (28, 28, 34) give about (70, 71, 82) there.
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, light);
    g.setColorAt(0.45, mix(light, dark, 0.45));
    g.setColorAt(1, dark);
    return g;
}

void paintCable(QPainter &p, const QPointF &from, const QPointF &to, qreal sag)
{
    // Both control points sit at the middle x, so the cable leaves and enters level, and sag lifts
    // or drops its middle.
    QPainterPath path(from);
    const QPointF mid = (from + to) / 2;
    path.cubicTo(QPointF(mid.x(), from.y() + sag), QPointF(mid.x(), to.y() - sag), to);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(28, 28, 34), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path);
    p.setPen(QPen(QColor(96, 96, 110), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(path.translated(0, -1.4));
}

// The plug: cable entering on the left, prongs pointing right, prong tips at tipX.
void paintPlug(QPainter &p, qreal tipX, qreal cy)
{
    // The body ends 14 px before the tips. Example: tipX = 60 puts the body at 24..46 and the
    // prongs from 45 to 60.
    const QRectF body(tipX - 36, cy - 10, 22, 20);
    // Strain relief.
    QPainterPath relief;
    relief.moveTo(body.left() + 1, cy - 7);
    relief.lineTo(body.left() - 6, cy - 3.5);
    relief.lineTo(body.left() - 6, cy + 3.5);
    relief.lineTo(body.left() + 1, cy + 7);
    relief.closeSubpath();
    p.setPen(QPen(QColor(20, 20, 24), 1));
    p.setBrush(metal(cy - 7, cy + 7, QColor(80, 80, 92), QColor(24, 24, 28)));
    p.drawPath(relief);

    // Prongs.
    p.setPen(QPen(QColor(120, 88, 20), 0.8));
    p.setBrush(metal(0, 0, QColor(240, 205, 110), QColor(170, 125, 30)));
    // The prongs lie at cy - 6.5 and cy + 3, 3.5 px tall. These are the same rows as the socket
    // slots, so prong and hole line up.
    for (qreal y : {cy - 6.5, cy + 3.0}) {
        QLinearGradient gold(0, y, 0, y + 3.5);
        gold.setColorAt(0, QColor(244, 214, 120));
        gold.setColorAt(1, QColor(160, 115, 25));
        p.setBrush(gold);
        p.drawRoundedRect(QRectF(body.right() - 1, y, tipX - body.right() + 1, 3.5), 1, 1);
    }

    // Body with grip ridges.
    p.setPen(QPen(QColor(16, 16, 20), 1));
    p.setBrush(metal(body.top(), body.bottom(), QColor(104, 106, 122), QColor(28, 28, 34)));
    p.drawRoundedRect(body, 4, 4);
    p.setPen(QPen(QColor(20, 20, 24, 160), 1));
    for (int i = 0; i < 3; ++i) {
        const qreal x = body.left() + 5 + i * 3.5;
        p.drawLine(QPointF(x, body.top() + 4), QPointF(x, body.bottom() - 4));
    }
    p.setPen(QPen(QColor(200, 202, 214, 150), 1));
    p.drawLine(QPointF(body.left() + 4, body.top() + 1.6), QPointF(body.right() - 4, body.top() + 1.6));
}

// The socket: its face at faceX, cable leaving on the right.
void paintSocket(QPainter &p, qreal faceX, qreal cy, bool showSlots)
{
    // The body is 24 × 22 from faceX. In paintConnect, plug tips at 60 and the socket face at 58
    // overlap by 2 px; in paintDisconnect, tips at 50 and the face at 68 leave an 18 px gap for
    // the break.
    const QRectF body(faceX, cy - 11, 24, 22);
    QPainterPath relief;
    relief.moveTo(body.right() - 1, cy - 7);
    relief.lineTo(body.right() + 6, cy - 3.5);
    relief.lineTo(body.right() + 6, cy + 3.5);
    relief.lineTo(body.right() - 1, cy + 7);
    relief.closeSubpath();
    p.setPen(QPen(QColor(20, 20, 24), 1));
    p.setBrush(metal(cy - 7, cy + 7, QColor(80, 80, 92), QColor(24, 24, 28)));
    p.drawPath(relief);

    p.setPen(QPen(QColor(16, 16, 20), 1));
    p.setBrush(metal(body.top(), body.bottom(), QColor(104, 106, 122), QColor(28, 28, 34)));
    p.drawRoundedRect(body, 4, 4);
    // The face, a little lighter, where the prongs go in.
    p.setBrush(metal(body.top(), body.bottom(), QColor(130, 132, 148), QColor(50, 50, 60)));
    p.drawRoundedRect(QRectF(body.left(), body.top() + 2, 5, body.height() - 4), 2, 2);
    if (showSlots) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(8, 8, 10));
        p.drawRect(QRectF(body.left() + 1, cy - 6.5, 3, 3.5));
        p.drawRect(QRectF(body.left() + 1, cy + 3.0, 3, 3.5));
    }
    p.setPen(QPen(QColor(200, 202, 214, 150), 1));
    p.drawLine(QPointF(body.left() + 7, body.top() + 1.6), QPointF(body.right() - 4, body.top() + 1.6));
}

QImage paintConnect()
{
    // White ground in the mask colour. Everything left white, or snapped to white at the end,
    // counts as transparent.
    QImage image(115, 64, QImage::Format_RGB32);
    image.fill(kMask);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const qreal cy = 19;
    // A green halo where the two halves meet says the line is live.
    QRadialGradient halo(QPointF(58, cy), 22);
    halo.setColorAt(0, QColor(60, 210, 90, 170));
    halo.setColorAt(0.6, QColor(60, 210, 90, 60));
    halo.setColorAt(1, QColor(60, 210, 90, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    // A slightly flattened halo (22 × 16) centred on the join at x = 58.
    p.drawEllipse(QPointF(58, cy), 22, 16);

    paintCable(p, QPointF(4, cy + 5), QPointF(22, cy), 1.5);
    paintCable(p, QPointF(91, cy), QPointF(111, cy + 5), -1.5);
    paintPlug(p, 60, cy);
    // The socket is painted after the plug, so its body covers the prong tips and the plug looks
    // pushed in.
    paintSocket(p, 58, cy, false);

    // The label is fitted into 108 px, at most 20 px high, in the lower band from y = 36 to 62.
    shadowedText(p, QRectF(0, 36, 115, 26), QStringLiteral("Connect"), fittedFont("Connect", 108, 20),
                 QColor(40, 160, 70), QColor(10, 95, 40));
    // The painter must be finished before snapNearWhite edits pixels directly. The snap also
    // removes the faint outer edge of the halo.
    p.end();
    snapNearWhite(image);
    return image;
}

QImage paintDisconnect()
{
    QImage image(115, 64, QImage::Format_RGB32);
    image.fill(kMask);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const qreal cy = 19;
    paintCable(p, QPointF(3, cy + 5), QPointF(12, cy), 1);
    paintCable(p, QPointF(99, cy), QPointF(112, cy + 5), -1);
    paintPlug(p, 50, cy);
    paintSocket(p, 68, cy, true);

    // A red break in the gap.
    QPainterPath zig;
    zig.moveTo(61, cy - 12);
    zig.lineTo(56.5, cy - 2);
    zig.lineTo(61.5, cy + 0.5);
    zig.lineTo(57, cy + 12);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 170, 150), 4.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(zig);
    p.setPen(QPen(QColor(210, 30, 30), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(zig);

    shadowedText(p, QRectF(0, 36, 115, 26), QStringLiteral("Disconnect"),
                 fittedFont("Disconnect", 110, 20), QColor(225, 60, 50), QColor(140, 15, 15));
    p.end();
    snapNearWhite(image);
    return image;
}

// A nine-pin serial connector face, centred at c.
void paintSerialPort(QPainter &p, const QPointF &c)
{
    // Shell flange with its two screw posts.
    const QRectF flange(c.x() - 30, c.y() - 13, 60, 26);
    // The flange is 60 × 26 around c, with screw posts 24.5 px to each side.
    p.setPen(QPen(QColor(60, 66, 80), 1));
    p.setBrush(metal(flange.top(), flange.bottom(), QColor(200, 206, 220), QColor(110, 118, 136)));
    p.drawRoundedRect(flange, 3, 3);
    for (qreal dx : {-24.5, 24.5}) {
        QRadialGradient screw(c + QPointF(dx - 1, -1), 4);
        screw.setColorAt(0, QColor(230, 232, 238));
        screw.setColorAt(1, QColor(90, 96, 110));
        p.setBrush(screw);
        p.drawEllipse(c + QPointF(dx, 0), 3.2, 3.2);
        p.setPen(QPen(QColor(60, 66, 80), 1));
        p.drawLine(c + QPointF(dx - 2, 0), c + QPointF(dx + 2, 0));
    }

    // The D-shaped shell and its dark insert.
    auto dShape = [&c](qreal topHalf, qreal bottomHalf, qreal halfHeight) {
        QPainterPath d;
        d.moveTo(c.x() - topHalf, c.y() - halfHeight);
        d.lineTo(c.x() + topHalf, c.y() - halfHeight);
        d.lineTo(c.x() + bottomHalf, c.y() + halfHeight);
        d.lineTo(c.x() - bottomHalf, c.y() + halfHeight);
        d.closeSubpath();
        return d;
    };
    p.setPen(QPen(QColor(50, 56, 70), 1));
    p.setBrush(metal(c.y() - 9, c.y() + 9, QColor(170, 176, 192), QColor(90, 96, 112)));
    p.drawPath(dShape(18, 14, 9));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(28, 32, 44));
    p.drawPath(dShape(15.5, 11.8, 6.8));

    // Pins: five above, four below.
    p.setBrush(QColor(236, 196, 90));
    // Five top pins 5 px apart from -10 to +10, and four lower pins from -7.5 to +7.5, set half a
    // pitch apart.
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(c.x() - 10 + i * 5, c.y() - 2.6), 1.5, 1.5);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(c.x() - 7.5 + i * 5, c.y() + 2.8), 1.5, 1.5);
}

QImage paintFindComPorts()
{
    QImage image(115, 60, QImage::Format_RGB32);
    image.fill(kMask);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QPointF port(44, 18);
    paintSerialPort(p, port);

    // The magnifier over the right end of the port, showing it enlarged.
    const QPointF lens(74, 16);
    const qreal r = 12.5;
    p.save();
    QPainterPath glass;
    glass.addEllipse(lens, r, r);
    // Inside the clip, the port is painted again, scaled 1.6 times about the lens centre. The
    // point under the centre stays put while its surroundings appear enlarged. restore then
    // removes both the clip and the scale.
    p.setClipPath(glass);
    p.fillRect(QRectF(lens.x() - r, lens.y() - r, 2 * r, 2 * r), QColor(226, 236, 246));
    p.translate(lens);
    p.scale(1.6, 1.6);
    p.translate(-lens);
    paintSerialPort(p, port);
    p.restore();

    QRadialGradient tint(lens + QPointF(-4, -5), r * 1.4);
    tint.setColorAt(0, QColor(200, 225, 255, 40));
    tint.setColorAt(1, QColor(80, 140, 220, 90));
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(lens, r, r);
    // Handle, then the rim on top of it.
    const QPointF dir(std::cos(qDegreesToRadians(40.0)), std::sin(qDegreesToRadians(40.0)));
    p.setPen(QPen(QColor(40, 30, 24), 6.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(lens + dir * (r + 2), lens + dir * (r + 15));
    p.setPen(QPen(QColor(150, 98, 60), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(lens + dir * (r + 4), lens + dir * (r + 14));
    p.setBrush(Qt::NoBrush);
    // The rim is drawn after the handle, so its ring covers the handle's inner end.
    QLinearGradient rim(lens.x(), lens.y() - r, lens.x(), lens.y() + r);
    rim.setColorAt(0, QColor(120, 126, 140));
    rim.setColorAt(1, QColor(30, 32, 40));
    p.setPen(QPen(QBrush(rim), 3.2));
    p.drawEllipse(lens, r, r);
    // A glint on the glass.
    p.setPen(QPen(QColor(236, 242, 250, 220), 1.8, Qt::SolidLine, Qt::RoundCap));
    // Arc angles are in sixteenths of a degree: the glint starts at 100 degrees and spans 55, on
    // the upper left of the glass.
    p.drawArc(QRectF(lens.x() - r + 3.5, lens.y() - r + 3.5, 2 * r - 7, 2 * r - 7), 100 * 16, 55 * 16);

    shadowedText(p, QRectF(0, 35, 115, 24), QStringLiteral("Find Com Ports"),
                 fittedFont("Find Com Ports", 111, 17), QColor(30, 120, 210), QColor(10, 60, 140));
    p.end();
    snapNearWhite(image);
    return image;
}

// ---------------------------------------------------------------------------------------------
// The board shown in the search window: a small blue controller board seen from above.

void paintPinHole(QPainter &p, const QPointF &c, qreal r)
{
    // The highlight sits up and to the left of the centre. The dark hole covers 45 % of the
    // radius.
    QRadialGradient gold(c + QPointF(-r * 0.3, -r * 0.3), r * 1.2);
    gold.setColorAt(0, QColor(255, 230, 150));
    gold.setColorAt(0.6, QColor(214, 166, 60));
    gold.setColorAt(1, QColor(140, 100, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(gold);
    p.drawEllipse(c, r, r);
    p.setBrush(QColor(22, 18, 14));
    p.drawEllipse(c, r * 0.45, r * 0.45);
}

// Silver caps cover the whole part, then the body colour covers the middle half along the longer
// side. For 6 × 3 the body spans x 1.5..4.5. A square part counts as wide.
void paintSmd(QPainter &p, const QRectF &r, const QColor &body)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 200, 196));
    p.drawRect(r);
    const bool wide = r.width() >= r.height();
    const QRectF mid = wide ? r.adjusted(r.width() * 0.25, 0, -r.width() * 0.25, 0)
                            : r.adjusted(0, r.height() * 0.25, 0, -r.height() * 0.25);
    p.setBrush(body);
    p.drawRect(mid);
}

// A lit LED gets a glow of radius 6 and a face mixed 55 % towards white. An unlit one is mixed
// half way towards off-white.
void paintLed(QPainter &p, const QPointF &c, const QColor &colour, bool lit)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 210, 204));
    p.drawRect(QRectF(c.x() - 2.5, c.y() - 1.6, 5, 3.2));
    if (lit) {
        QRadialGradient glow(c, 6);
        QColor a = colour, b = colour;
        a.setAlpha(200);
        b.setAlpha(0);
        glow.setColorAt(0, a);
        glow.setColorAt(1, b);
        p.setBrush(glow);
        p.drawEllipse(c, 6, 6);
        p.setBrush(mix(colour, QColor(255, 255, 255), 0.55));
    } else {
        p.setBrush(mix(colour, QColor(230, 230, 220), 0.5));
    }
    p.drawRect(QRectF(c.x() - 1.3, c.y() - 1.6, 2.6, 3.2));
}

QImage paintArduinoNano()
{
    const int w = 230, h = 103;
    // No mask colour here: the bench gradient fills every pixel and snapNearWhite is not run, so
    // nothing in the picture turns transparent.
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Dark bench it lies on, close to the panel behind the picture.
    QLinearGradient bench(0, 0, 0, h);
    bench.setColorAt(0, QColor(56, 56, 60));
    bench.setColorAt(1, QColor(38, 38, 42));
    p.fillRect(image.rect(), bench);

    const QRectF board(10, 9, 216, 86);
    // Soft shadow.
    for (int i = 6; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 16));
        p.drawRoundedRect(board.translated(2, 3).adjusted(-i, -i, i, i), 6 + i, 6 + i);
    }

    // The board.
    QLinearGradient pcb(0, board.top(), 0, board.bottom());
    pcb.setColorAt(0, QColor(28, 112, 196));
    pcb.setColorAt(1, QColor(12, 76, 150));
    p.setPen(QPen(QColor(8, 52, 110), 1.2));
    p.setBrush(pcb);
    p.drawRoundedRect(board, 6, 6);
    // Copper traces under the solder mask show as faint lighter lines.
    p.setPen(QPen(QColor(70, 150, 225, 110), 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 6; ++i) {
        // The top traces leave pins 4 to 9 of the upper row (x from 80.8 to 141.8) and end near
        // the chip, fanning 3 px apart.
        const qreal top = 32 + (i + 4) * 12.2;
        QPainterPath t;
        t.moveTo(top, 25);
        t.lineTo(top, 30);
        t.lineTo(118 + i * 3, 37);
        p.drawPath(t);
    }
    for (int i = 0; i < 4; ++i) {
        // The lower traces leave pins 8 to 11 of the bottom row.
        const qreal bottom = 32 + (i + 8) * 12.2;
        QPainterPath u;
        u.moveTo(bottom, 79);
        u.lineTo(bottom, 74);
        u.lineTo(142 + i * 3, 67);
        p.drawPath(u);
    }
    // Silkscreen outline along the pin rows.
    p.setPen(QPen(QColor(235, 240, 245, 200), 0.8));
    p.drawRoundedRect(QRectF(25, 12, 185, 13), 2, 2);
    p.drawRoundedRect(QRectF(25, 79, 185, 13), 2, 2);

    // Two rows of fifteen pin holes at the 0.1" pitch.
    const qreal pitch = 12.2;
    for (int i = 0; i < 15; ++i) {
        // Fifteen holes per row from x = 32 in steps of 12.2, so the last one sits at 202.8.
        const qreal x = 32 + i * pitch;
        paintPinHole(p, QPointF(x, 18.5), 3.9);
        paintPinHole(p, QPointF(x, 85.5), 3.9);
    }
    // The first pin of each row has a square pad.
    p.setPen(QPen(QColor(214, 166, 60), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(32 - 4, 14.5, 8, 8));
    p.drawRect(QRectF(32 - 4, 81.5, 8, 8));

    // The mini-USB socket, overhanging the board end.
    const QRectF usb(2, 36, 30, 32);
    p.setPen(QPen(QColor(70, 74, 82), 1));
    QLinearGradient steel(0, usb.top(), 0, usb.bottom());
    steel.setColorAt(0, QColor(236, 238, 242));
    steel.setColorAt(0.3, QColor(188, 192, 200));
    steel.setColorAt(0.7, QColor(150, 154, 164));
    steel.setColorAt(1, QColor(206, 208, 214));
    p.setBrush(steel);
    p.drawRoundedRect(usb, 2.5, 2.5);
    p.setPen(QPen(QColor(110, 114, 124), 0.8));
    p.drawLine(QPointF(usb.left() + 8, usb.top() + 3), QPointF(usb.left() + 8, usb.bottom() - 3));
    p.drawLine(QPointF(usb.left() + 22, usb.top() + 3), QPointF(usb.left() + 22, usb.bottom() - 3));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 42, 48));
    p.drawRoundedRect(QRectF(usb.left() + 1, usb.top() + 9, 3.5, 14), 1, 1);

    // Status LEDs next to the socket: TX, RX, power (lit) and L (lit).
    paintLed(p, QPointF(41, 32), QColor(255, 170, 40), false);
    paintLed(p, QPointF(41, 40), QColor(255, 170, 40), false);
    paintLed(p, QPointF(41, 64), QColor(80, 240, 90), true);
    paintLed(p, QPointF(41, 72), QColor(255, 150, 40), true);

    // The serial bridge chip near the socket.
    p.setPen(QPen(QColor(150, 150, 150), 0.8));
    p.setBrush(QColor(24, 24, 26));
    p.drawRect(QRectF(60, 64, 15, 10));
    for (int i = 0; i < 5; ++i) {
        p.drawLine(QPointF(61.5 + i * 3, 62), QPointF(61.5 + i * 3, 64));
        p.drawLine(QPointF(61.5 + i * 3, 74), QPointF(61.5 + i * 3, 76));
    }

    // Reset button: a small square switch with a round cap.
    const QRectF sw(82, 38, 20, 20);
    p.setPen(QPen(QColor(90, 94, 100), 0.8));
    p.setBrush(metal(sw.top(), sw.bottom(), QColor(226, 228, 232), QColor(150, 154, 160)));
    p.drawRect(sw);
    for (qreal cx : {sw.left() + 3, sw.right() - 3})
        for (qreal cy : {sw.top() + 3, sw.bottom() - 3}) {
            p.setBrush(QColor(120, 124, 130));
            p.drawEllipse(QPointF(cx, cy), 1.1, 1.1);
        }
    QRadialGradient cap(sw.center() + QPointF(-2, -2), 8);
    cap.setColorAt(0, QColor(250, 250, 250));
    cap.setColorAt(1, QColor(196, 196, 200));
    p.setBrush(cap);
    p.setPen(QPen(QColor(120, 124, 130), 0.8));
    p.drawEllipse(sw.center(), 6, 6);

    // The microcontroller: a square chip turned by 45 degrees, legs on all four sides.
    p.save();
    // The chip is drawn about its own centre at (132, 52), turned 45 degrees.
    p.translate(132, 52);
    p.rotate(45);
    const qreal half = 12;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 200, 196));
    for (int side = 0; side < 4; ++side) {
        for (int i = 0; i < 8; ++i) {
            // Eight legs per side, 2.8 px apart ((24 - 4.4) / 7). After four turns of 90 degrees
            // the rotation is back where it started.
            const qreal t = -half + 2.2 + i * (2 * half - 4.4) / 7;
            p.drawRect(QRectF(t - 0.55, -half - 3, 1.1, 3.2));
        }
        p.rotate(90);
    }
    QLinearGradient chip(-half, -half, half, half);
    chip.setColorAt(0, QColor(48, 48, 52));
    chip.setColorAt(1, QColor(16, 16, 18));
    p.setBrush(chip);
    p.setPen(QPen(QColor(8, 8, 10), 0.8));
    p.drawRect(QRectF(-half, -half, 2 * half, 2 * half));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 70, 74));
    // The dot marks one corner of the chip.
    p.drawEllipse(QPointF(-half + 3.5, -half + 3.5), 1.4, 1.4);
    p.restore();

    // The crystal: a metal can with rounded ends.
    const QRectF can(160, 40, 11, 24);
    p.setPen(QPen(QColor(90, 94, 102), 0.8));
    QLinearGradient canShade(can.left(), 0, can.right(), 0);
    canShade.setColorAt(0, QColor(170, 174, 182));
    canShade.setColorAt(0.4, QColor(240, 242, 246));
    canShade.setColorAt(1, QColor(140, 144, 152));
    p.setBrush(canShade);
    p.drawRoundedRect(can, 5, 5);

    // Small passives scattered as on a real board.
    paintSmd(p, QRectF(104, 44, 3, 6), QColor(60, 50, 40));
    paintSmd(p, QRectF(150, 70, 6, 3), QColor(170, 140, 100));
    paintSmd(p, QRectF(176, 44, 3, 6), QColor(170, 140, 100));
    paintSmd(p, QRectF(176, 54, 3, 6), QColor(170, 140, 100));
    paintSmd(p, QRectF(64, 42, 6, 3), QColor(60, 50, 40));
    paintSmd(p, QRectF(104, 68, 6, 3), QColor(60, 50, 40));
    // Voltage regulator on the far end.
    p.setPen(QPen(QColor(150, 150, 150), 0.8));
    p.setBrush(QColor(26, 26, 28));
    p.drawRect(QRectF(186, 36, 10, 12));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(184, 38.5 + i * 3.5), QPointF(186, 38.5 + i * 3.5));
    p.drawRect(QRectF(196, 39, 3, 6));

    // The programming header: two by three holes at the far end.
    for (int col = 0; col < 2; ++col)
        for (int row = 0; row < 3; ++row)
            paintPinHole(p, QPointF(206 + col * 10, 32 + row * 10), 3.2);

    // Silkscreen lettering.
    QFont label = boldFont(7);
    p.setFont(label);
    p.setPen(QColor(235, 240, 245));
    p.drawText(QRectF(180, 62, 40, 10), Qt::AlignCenter, QStringLiteral("NANO"));
    QFont small = boldFont(5);
    p.setFont(small);
    p.drawText(QRectF(46, 29, 12, 6), Qt::AlignCenter, QStringLiteral("TX"));
    p.drawText(QRectF(46, 37, 12, 6), Qt::AlignCenter, QStringLiteral("RX"));
    p.drawText(QRectF(46, 61, 12, 6), Qt::AlignCenter, QStringLiteral("ON"));
    p.drawText(QRectF(44, 69, 12, 6), Qt::AlignCenter, QStringLiteral("L"));
    p.drawText(QRectF(82, 59, 20, 6), Qt::AlignCenter, QStringLiteral("RESET"));

    // Mounting holes in the four corners.
    for (const QPointF &c : {QPointF(17, 16), QPointF(17, 88), QPointF(219, 16), QPointF(219, 88)}) {
        p.setPen(QPen(QColor(200, 200, 196), 1.2));
        p.setBrush(QColor(36, 36, 40));
        p.drawEllipse(c, 2.6, 2.6);
    }
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    // Painting needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before any font lookup or painting of text.
    QGuiApplication app(argc, argv);

    // Takes the folder from the first argument, or otherwise from the STRIPMIXER_PICTURES_DIR
    // macro the build supplies.
    g_outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(STRIPMIXER_PICTURES_DIR);
    if (!QDir().mkpath(g_outDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(g_outDir));
        return 1;
    }
    // Logs the family actually used, since the text widths and therefore the pictures depend on
    // it.
    std::printf("font: %s\n", qPrintable(fontFamily()));

    // The largest picture, and full of grain already: in palette colours it is a third the size
    // and looks the same; kept only where the window shows it, a sixth of that.
    saveParts(inPaletteColours(paintBackground()), kBackgroundShown, QStringLiteral("background"));
    // Each paint function has its own painter and state, and only paintBackground draws random
    // numbers, from a generator it seeds itself. The order of these calls does not change the
    // pictures.
    saveBoth(paintLogo(), QStringLiteral("logo"));
    saveBoth(paintConnect(), QStringLiteral("connect"));
    saveBoth(paintDisconnect(), QStringLiteral("disconnect"));
    saveBoth(paintFindComPorts(), QStringLiteral("find_com_ports"));
    // The window's icon is the 64 px raster. saveRaw stores it with alpha as SMRGBA32.
    saveBoth(paintIcon(64), QStringLiteral("icon"));
    saveBoth(paintArduinoNano(), QStringLiteral("arduino_nano"));
    saveDesktopIcons();
    return 0;
}
