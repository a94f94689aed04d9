// The window's pictures as stored in the program: the very pixels of the drawings, shown without
// decoding where that costs, and read without the image plugins.

#include "design.h"
#include "form_zoeken.h"
#include "window_printers.h"
#include "window_rig.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>
#include <QResource>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace stripmixer::test {
namespace {

const QString kStoredBackground = QStringLiteral(":/pictures/background.pix");

// A drawing as committed, decoded the ordinary way.
QImage drawn(const char *stem)
{
    return QImage(QStringLiteral(STRIPMIXER_PICTURES_DIR "/") + QLatin1String(stem)
                  + QStringLiteral(".png"))
        .convertToFormat(QImage::Format_ARGB32);
}

TEST(StoredPictures, EveryStoredPictureHasEveryPixelOfItsDrawing)
{
    for (const char *stem : {"logo", "connect", "disconnect", "find_com_ports",
                             "icon", "arduino_nano"}) {
        SCOPED_TRACE(stem);
        const QImage drawing = drawn(stem);
        ASSERT_FALSE(drawing.isNull());
        const QImage stored = designPicture(QStringLiteral(":/pictures/") + QLatin1String(stem)
                                            + QStringLiteral(".pix"))
                                  .toImage()
                                  .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(stored.size(), drawing.size());
        // Row by row, so a failure says where.
        for (int y = 0; y < drawing.height(); ++y) {
            ASSERT_EQ(std::memcmp(stored.constScanLine(y), drawing.constScanLine(y),
                                  std::size_t(drawing.width()) * 4),
                      0)
                << "row " << y;
        }
    }
}

// Every part of the stored background, in the drawing's colours at its place in the drawing.
TEST(StoredPictures, EveryPartOfTheBackgroundHasThePixelsOfItsDrawing)
{
    const QImage drawing = drawn("background");
    const PictureParts stored = designPictureParts(kStoredBackground);
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(stored.size, drawing.size());
    for (const PictureParts::Part &part : stored.parts) {
        const QRect place = part.place();
        SCOPED_TRACE(show(place));
        ASSERT_TRUE(drawing.rect().contains(place));
        EXPECT_TRUE(part.pixels.toImage().convertToFormat(QImage::Format_ARGB32)
                    == drawing.copy(place));
    }
}

TEST(StoredPictures, TheBackgroundIsShownFromTheProgramsOwnDataWithoutACopy)
{
    const QResource resource(kStoredBackground);
    ASSERT_TRUE(resource.isValid());
    EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);
    const auto *begin = static_cast<const void *>(resource.data());
    const auto *end = static_cast<const void *>(resource.data() + resource.size());
    const PictureParts stored = designPictureParts(kStoredBackground);
    ASSERT_FALSE(stored.isNull());
    // In palette colours, every part's pixels the resource's own bytes.
    for (const PictureParts::Part &part : stored.parts) {
        const QImage shown = part.pixels.toImage();
        EXPECT_EQ(shown.format(), QImage::Format_Indexed8);
        EXPECT_EQ(shown.colorCount(), 256);
        const auto *pixels = static_cast<const void *>(shown.constBits());
        EXPECT_TRUE(std::less_equal<>()(begin, pixels) && std::less<>()(pixels, end));
    }
}

TEST(StoredPictures, AMissingPictureGivesAnEmptyOneNotACrash)
{
    EXPECT_TRUE(designPicture(QStringLiteral(":/pictures/none.pix")).isNull());
    EXPECT_TRUE(designPicture(QStringLiteral(":/pictures/none.png")).isNull());
    EXPECT_TRUE(designPictureParts(QStringLiteral(":/pictures/none.pix")).isNull());
    // Each reader takes only its own layouts.
    EXPECT_TRUE(designPictureParts(QStringLiteral(":/pictures/logo.pix")).isNull());
    EXPECT_TRUE(designPicture(kStoredBackground).isNull());
}

class WindowPictures : public WindowRig {};

// The parts' places, for comparing two pictures in parts.
std::vector<std::string> placesOf(const PictureParts &picture)
{
    std::vector<std::string> places;
    for (const PictureParts::Part &part : picture.parts)
        places.push_back(show(part.place()));
    return places;
}

TEST_F(WindowPictures, TheWindowShowsTheStoredBackgroundAndKeepsItForReset)
{
    StripMixer &w = open();
    const PictureParts stored = designPictureParts(kStoredBackground);
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(placesOf(w.backgroundPicture()), placesOf(stored));
    const QVariant kept = control<QLabel>("Picture_Backup")->property(kKeptPicture);
    ASSERT_TRUE(kept.canConvert<PictureParts>());
    EXPECT_EQ(placesOf(kept.value<PictureParts>()), placesOf(stored));
}

// Everything Qt asks the window itself to paint, narrow and wide: wherever no control covers it.
QRegion paintedByTheWindow(StripMixer &w)
{
    struct Recorder : QObject {
        QWidget *window = nullptr;
        QRegion painted;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == window && event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            return false;
        }
    } recorder;
    recorder.window = &w;
    w.installEventFilter(&recorder);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return {};
    for (bool wide : {false, true}) {
        if (wide)
            w.Show_Communication();
        w.repaint();
    }
    w.removeEventFilter(&recorder);
    return recorder.painted;
}

// The background is kept only where the window shows it (tools/make_pictures, kBackgroundShown).
TEST_F(WindowPictures, TheStoredBackgroundHoldsEveryPixelTheWindowPaints)
{
    StripMixer &w = open();
    const QRegion stored = w.backgroundPicture().region();
    const QRegion painted = paintedByTheWindow(w);
    ASSERT_FALSE(painted.isEmpty());
    std::string table;
    for (const QRect &r : painted)
        table += QStringLiteral("{%1, %2, %3, %4}, ").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    EXPECT_TRUE((painted - stored).isEmpty()) << "kBackgroundShown for the window as laid out:\n" << table;
}

// The window alone painted over a marker colour, at least into `region`.
QImage paintedInto(StripMixer &w, const QRegion &region)
{
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    // render() puts the region's top left corner at the target offset.
    w.render(&image, region.boundingRect().topLeft(), region, QWidget::DrawWindowBackground);
    return image;
}

// The first pixel of `region` where `image` is not `expected(x, y)`; empty if there is none.
std::string firstWrongPixel(const QImage &image, const QRegion &region,
                            const std::function<QRgb(int, int)> &expected)
{
    for (const QRect &rect : region) {
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QRgb want = expected(x, y);
                if (image.pixel(x, y) == want)
                    continue;
                return QStringLiteral("(%1, %2): %3 instead of %4")
                    .arg(x)
                    .arg(y)
                    .arg(image.pixel(x, y), 8, 16)
                    .arg(want, 8, 16)
                    .toStdString();
            }
        }
    }
    return {};
}

TEST_F(WindowPictures, EveryPixelBetweenTheControlsIsTheDrawingsOrTheChosenColour)
{
    StripMixer &w = open();
    const QImage drawing = drawn("background");
    const auto fromDrawing = [&](int x, int y) { return drawing.pixel(x, y); };

    // The whole window, narrow and wide; then a region of a tall and a short piece, as an
    // update of a few controls gives.
    const QRegion pieces = QRegion(3, 5, 40, 600) + QRegion(200, 130, 90, 7);
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        if (wide)
            w.Show_Communication();
        ASSERT_EQ(w.width(), wide ? StripMixer::kWideWidth : StripMixer::kCompactWidth);
        const QRegion between = QRegion(w.rect()) - w.childrenRegion();
        EXPECT_EQ(firstWrongPixel(paintedInto(w, between), between, fromDrawing), "");
        const QRegion part = pieces - w.childrenRegion();
        EXPECT_EQ(firstWrongPixel(paintedInto(w, part), part, fromDrawing), "");
    }

    // Without the picture, the colour is filled in wherever the window is painted.
    w.CMD_Set_BGND_Color_Click();
    const QRgb colour = QColor(50, 50, 50).rgba();
    const QRegion between = QRegion(w.rect()) - w.childrenRegion();
    EXPECT_EQ(firstWrongPixel(paintedInto(w, between), between, [&](int, int) { return colour; }),
              "");

    w.CMD_Reset_Backgroud_Img_Click();
    EXPECT_EQ(firstWrongPixel(paintedInto(w, between), between, fromDrawing), "");
}

// A picture that lacks a part the window shows leaves the background colour there, not what the
// window's memory held before.
TEST_F(WindowPictures, WhereThePictureHasNoPartTheBackgroundColourShows)
{
    StripMixer &w = open();
    PictureParts partial = designPictureParts(kStoredBackground);
    ASSERT_GT(partial.parts.size(), 1);
    // The strip along the window's left edge.
    const auto edge = std::find_if(partial.parts.begin(), partial.parts.end(),
                                   [](const PictureParts::Part &part) { return part.origin == QPoint(0, 93); });
    ASSERT_NE(edge, partial.parts.end());
    const PictureParts::Part left = *edge;
    partial.parts.erase(edge);
    control<QLabel>("Picture_Backup")->setProperty(kKeptPicture, QVariant::fromValue(partial));
    w.CMD_Set_BGND_Color_Click();
    w.CMD_Reset_Backgroud_Img_Click();
    ASSERT_EQ(w.backgroundPicture().parts.size(), partial.parts.size());

    const QRegion gap = (QRegion(left.place()) & w.rect()) - w.childrenRegion();
    ASSERT_FALSE(gap.isEmpty());
    const QRgb colour = QColor(50, 50, 50).rgba();
    EXPECT_EQ(firstWrongPixel(paintedInto(w, gap), gap, [&](int, int) { return colour; }), "");
}

// The graphical buttons show their drawing with its white left out and every other pixel as
// drawn.
TEST_F(WindowPictures, PictureButtonsLeaveOutExactlyTheWhiteOfTheirPictures)
{
    open();
    const auto check = [](const QPushButton *button, const char *stem) {
        SCOPED_TRACE(stem);
        const QImage drawing = drawn(stem);
        const QImage shown =
            button->icon().pixmap(drawing.size()).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(shown.size(), drawing.size());
        const QRgb white = qRgb(255, 255, 255);
        const QRegion all(drawing.rect());
        EXPECT_EQ(firstWrongPixel(shown, all,
                                  [&](int x, int y) {
                                      const QRgb p = drawing.pixel(x, y);
                                      return p == white ? QRgb(0) : p;
                                  }),
                  "");
    };
    check(control<QPushButton>("CMD_ZoekPoorten"), "find_com_ports");
    check(control<QPushButton>("CMD_Verbind"), "connect");
}

#ifdef Q_OS_LINUX
// Whether any image-format plugin is mapped into this process.
bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    return maps.readAll().contains("/imageformats/");
}

TEST_F(WindowPictures, StartingAndPaintingTheWindowsLoadsNoImagePlugin)
{
    if (imagePluginLoaded())
        GTEST_SKIP() << "an earlier test in this process loaded an image plugin";
    StripMixer &w = open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.showSearchWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.formZoeken()));
    w.grab();
    EXPECT_FALSE(imagePluginLoaded());
}
#endif

}  // namespace
}  // namespace stripmixer::test
