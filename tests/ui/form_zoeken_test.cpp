/*
 * Tests FormZoeken, the small frameless search window, covering its timed reveal of a board
 * picture, its look and its placement, and the picture resources loaded through designPicture. The
 * fixture finds the picture, the timer and the labels by object name. Most tests drive the reveal
 * by calling Form_Activate and then Timer_Zoeken_Timer directly, so they need no event loop; one
 * test lets the real 10 ms timer run instead. Each tick is expected to widen the picture by 50
 * twips until it reaches 3550 and the timer stops, with the pixel width being the twips divided by
 * 15 and rounded. The placement tests show the window, then compare its frame geometry with the
 * screen or with the owning window.
 */
#include "design.h"
#include "form_zoeken.h"

#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using stripmixer::FormZoeken;

namespace {

class FormZoekenTest : public ::testing::Test
{
protected:
    // Lookups by object name and type. Each returns null when no such child exists, which the
    // tests assert before they use the result.
    QWidget *picture() const { return form.findChild<QWidget *>(QStringLiteral("Picture_Arduino")); }
    QTimer *timer() const { return form.findChild<QTimer *>(QStringLiteral("Timer_Zoeken")); }
    QLabel *label(const char *name) const { return form.findChild<QLabel *>(QString::fromLatin1(name)); }

    // Ticks until the timer stops itself; returns how many of them grew the picture.
    int tickUntilStopped()
    {
        int growing = 0;
        // The guard of 1000 ticks bounds the loop, so a timer that never stops ends the loop with
        // a wrong count instead of hanging the test. A tick counts as growing only when the width
        // changed, and any change must be exactly 50 twips.
        for (int guard = 0; guard < 1000 && timer()->isActive(); ++guard) {
            const int before = form.pictureWidthTwips();
            form.Timer_Zoeken_Timer();
            if (form.pictureWidthTwips() != before) {
                EXPECT_EQ(form.pictureWidthTwips(), before + 50);
                ++growing;
            }
        }
        return growing;
    }

    FormZoeken form;
};

TEST_F(FormZoekenTest, RevealGrowsSeventyOneStepsThenStopsAt3550)
{
    // The reveal starts idle. It only runs once Form_Activate starts the 10 ms timer.
    ASSERT_NE(picture(), nullptr);
    ASSERT_NE(timer(), nullptr);
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 10);

    // Activation puts the width back to 0 twips and 0 pixels, then starts the timer.
    form.Form_Activate();
    EXPECT_EQ(form.pictureWidthTwips(), 0);
    EXPECT_EQ(picture()->width(), 0);
    EXPECT_TRUE(timer()->isActive());

    // 71 growing ticks of 50 twips take the width from 0 to 3550, and the timer is then off.
    EXPECT_EQ(tickUntilStopped(), 71);
    EXPECT_EQ(form.pictureWidthTwips(), 3550);
    EXPECT_FALSE(timer()->isActive());

    // A stray tick after the stop changes nothing and does not restart anything.
    form.Timer_Zoeken_Timer();
    EXPECT_EQ(form.pictureWidthTwips(), 3550);
    // 3550 twips / 15 = 236.67 pixels, rounded to 237.
    EXPECT_EQ(picture()->width(), 237);
    EXPECT_FALSE(timer()->isActive());
}

TEST_F(FormZoekenTest, PictureWidthIsTheNearestPixelOfTheTwips)
{
    // Each case is ticks, expected twips and expected pixels. For example, 2 ticks give 100 twips,
    // and 100 / 15 = 6.67 rounds to 7 pixels.
    struct Case { int ticks; int twips; int pixels; };
    const Case cases[] = {
        {1, 50, 3},       // 3.33
        {2, 100, 7},      // 6.67
        {3, 150, 10},
        {13, 650, 43},    // 43.33
        {70, 3500, 233},  // 233.33
        {71, 3550, 237},  // 236.67, past the picture's 234
    };
    for (const Case &c : cases) {
        // Activating before each case resets the width, so each tick count starts from 0 rather
        // than adding to the previous case.
        form.Form_Activate();
        for (int i = 0; i < c.ticks; ++i)
            form.Timer_Zoeken_Timer();
        EXPECT_EQ(form.pictureWidthTwips(), c.twips) << c.ticks << " ticks";
        EXPECT_EQ(picture()->width(), c.pixels) << c.twips << " twips";
        // Only the width changes during the reveal. The height and the top-left corner stay fixed.
        EXPECT_EQ(picture()->height(), 107);
        EXPECT_EQ(picture()->pos(), QPoint(24, 56));
    }
}

TEST_F(FormZoekenTest, ActivatingAgainRestartsTheReveal)
{
    form.Form_Activate();
    for (int i = 0; i < 20; ++i)
        form.Timer_Zoeken_Timer();
    // 20 ticks of 50 twips give 1000 twips, half-way through the reveal.
    ASSERT_EQ(form.pictureWidthTwips(), 1000);

    // Mid-reveal, through the window's own activation.
    QEvent activate(QEvent::WindowActivate);
    // A WindowActivate event sent straight to the form must reach the same reset as the public
    // Form_Activate call.
    QCoreApplication::sendEvent(&form, &activate);
    EXPECT_EQ(form.pictureWidthTwips(), 0);
    EXPECT_TRUE(timer()->isActive());

    // After a finished reveal, through the public call the main window uses.
    tickUntilStopped();
    ASSERT_FALSE(timer()->isActive());
    form.Form_Activate();
    EXPECT_EQ(form.pictureWidthTwips(), 0);
    EXPECT_EQ(picture()->width(), 0);
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(tickUntilStopped(), 71);
}

// The box uncovers the picture from the left: what shows inside the border is the picture's
// left part pixel for pixel, never a squeezed copy.
TEST_F(FormZoekenTest, RevealClipsThePictureInsteadOfScalingIt)
{
    // The reference is the same picture resource loaded directly, with no widget in between.
    const QImage source =
        stripmixer::designPicture(QStringLiteral(":/pictures/arduino_nano.pix")).toImage();
    ASSERT_FALSE(source.isNull());
    // The shown pixels are compared 2 pixels in from the widget's edge: source pixel (x, y)
    // against grabbed pixel (x + 2, y + 2).
    const int border = 2;

    for (int ticks : {20, 71}) {
        form.Form_Activate();
        for (int i = 0; i < ticks; ++i)
            form.Timer_Zoeken_Timer();
        const QImage shown = picture()->grab().toImage();
        // After 20 ticks the widget is 67 pixels wide, so 67 - 4 = 63 columns are compared. After
        // 71 ticks it is 237 - 4 = 233, capped at the picture's 230.
        const int visible = qMin(picture()->width() - 2 * border, source.width());
        ASSERT_GT(visible, 0);
        int mismatches = 0;
        // Every third row is sampled. Setting the alpha byte on the source pixel makes a
        // translucent source pixel compare by colour alone.
        for (int y = 0; y < source.height(); y += 3)
            for (int x = 0; x < visible; ++x)
                if (shown.pixel(x + border, y + border) != (source.pixel(x, y) | 0xff000000u))
                    ++mismatches;
        EXPECT_EQ(mismatches, 0) << "after " << ticks << " ticks";
    }
}

TEST_F(FormZoekenTest, TimerDrivesTheRevealToItsEnd)
{
    form.show();
    form.Form_Activate();
    // With a 10 ms interval, the 71 ticks need well under the 10 second limit. The window is shown
    // so the timer runs as in use.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !timer()->isActive(); }, 10000));
    EXPECT_EQ(form.pictureWidthTwips(), 3550);
}

TEST_F(FormZoekenTest, WindowAndControls)
{
    EXPECT_TRUE(form.isWindow());
    EXPECT_EQ(form.size(), QSize(287, 186));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    // Either window type is accepted, as long as it is frameless.
    EXPECT_TRUE(form.windowType() == Qt::Tool || form.windowType() == Qt::SplashScreen);
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(224, 224, 224));
    EXPECT_EQ(form.objectName(), QStringLiteral("FormZoeken"));

    QLabel *label1 = label("Label1");
    QLabel *label2 = label("Label2");
    ASSERT_NE(label1, nullptr);
    ASSERT_NE(label2, nullptr);
    EXPECT_EQ(label1->text(), QStringLiteral("Searching"));
    EXPECT_EQ(label1->geometry(), QRect(8, 8, 271, 34));
    EXPECT_EQ(label1->palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(label1->palette().color(QPalette::WindowText), QColor(255, 192, 128));
    EXPECT_TRUE(label1->alignment() & Qt::AlignHCenter);
    EXPECT_NE(label1->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(label1->font().bold());
    EXPECT_TRUE(label1->font().italic());
    EXPECT_EQ(label1->font().pixelSize(), 19);

    EXPECT_TRUE(label2->text().isEmpty());
    EXPECT_EQ(label2->geometry(), QRect(8, 41, 271, 137));
    EXPECT_EQ(label2->palette().color(QPalette::Window), QColor(45, 45, 45));
    EXPECT_NE(label2->frameShape(), QFrame::NoFrame);

    // The picture lies over the panel, not under it.
    form.Form_Activate();
    for (int i = 0; i < 71; ++i)
        form.Timer_Zoeken_Timer();
    // (120, 100) lies inside both the full picture (24 to 260, 56 to 162) and Label2 (8 to 278, 41
    // to 177). Since childAt returns the topmost child, the picture must be stacked above the
    // label.
    EXPECT_EQ(form.childAt(QPoint(120, 100)), picture());
}

TEST_F(FormZoekenTest, OpensCentredOnTheScreen)
{
    form.show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A tolerance of 2 pixels allows for rounding when centring the odd-sized frame.
    EXPECT_LE((form.frameGeometry().center() - screen.center()).manhattanLength(), 2);
}

// Over the window that connects, wherever that stands; whole on the screen even when that
// window is at its edge.
TEST(FormZoekenPlace, CentresOnItsWindowAndStaysOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char *name;
        QRect owner;
    } cases[] = {
        {"near the top left", QRect(screen.left() + 20, screen.top() + 30, 400, 300)},
        {"at the bottom right", QRect(screen.right() - 120, screen.bottom() - 90, 120, 90)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        owner.setGeometry(c.owner);
        owner.show();
        // The owner is passed as parent, and placement is judged against the owner's frame rather
        // than the screen.
        stripmixer::FormZoeken form(&owner);
        form.show();
        const QRect placed = form.frameGeometry();
        EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y();
        // If a rectangle of the form's size, centred on the owner, fits on the screen, the form
        // must be centred on the owner. Otherwise it is pushed inward and need only be closer to
        // the owner's centre than the screen's centre is.
        if (screen.contains(QRect(QPoint(), placed.size()).translated(
                owner.frameGeometry().center() - QRect(QPoint(), placed.size()).center())))
            EXPECT_LE((placed.center() - owner.frameGeometry().center()).manhattanLength(), 2);
        else
            EXPECT_LT((placed.center() - owner.frameGeometry().center()).manhattanLength(),
                      (screen.center() - owner.frameGeometry().center()).manhattanLength());
    }
}

TEST(Pictures, EveryPictureLoadsAtItsSize)
{
    struct Picture { const char *path; int width; int height; };
    const Picture pictures[] = {
        {":/pictures/logo.pix", 192, 80},
        {":/pictures/connect.pix", 115, 64},
        {":/pictures/disconnect.pix", 115, 64},
        {":/pictures/find_com_ports.pix", 115, 60},
        {":/pictures/icon.pix", 64, 64},
        {":/pictures/arduino_nano.pix", 230, 103},
    };
    // Each picture must decode and match its size exactly. A failure names the resource path.
    for (const Picture &p : pictures) {
        const QImage image = stripmixer::designPicture(QString::fromLatin1(p.path)).toImage();
        ASSERT_FALSE(image.isNull()) << p.path;
        EXPECT_EQ(image.size(), QSize(p.width, p.height)) << p.path;
    }
}

// The button pictures rely on white as their mask, the logo sits on black, and the board picture
// must cover its box completely.
TEST(Pictures, BackgroundsSuitWhereThePicturesAreShown)
{
    const QRgb white = qRgb(255, 255, 255);
    for (const char *path : {":/pictures/connect.pix", ":/pictures/disconnect.pix",
                             ":/pictures/find_com_ports.pix"}) {
        const QImage image = stripmixer::designPicture(QString::fromLatin1(path)).toImage();
        ASSERT_FALSE(image.isNull()) << path;
        const int right = image.width() - 1, bottom = image.height() - 1;
        // All four corners must be white, the colour these button pictures use as their mask.
        for (QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)})
            EXPECT_EQ(image.pixel(corner) | 0xff000000u, white) << path;
        // Most of the picture is mask, but a good part is drawing.
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += (image.pixel(x, y) | 0xff000000u) != white;
        // More than a sixth of the pixels must be non-white. For a 115 × 64 picture, that is more
        // than 1226 pixels.
        EXPECT_GT(opaque, image.width() * image.height() / 6) << path;
    }

    const QImage logo = stripmixer::designPicture(QStringLiteral(":/pictures/logo.pix")).toImage();
    // The logo's top-left and bottom-right corners are black, matching the black area it is shown
    // on.
    EXPECT_EQ(logo.pixel(0, 0) | 0xff000000u, qRgb(0, 0, 0));
    EXPECT_EQ(logo.pixel(logo.width() - 1, logo.height() - 1) | 0xff000000u, qRgb(0, 0, 0));

    const QImage board =
        stripmixer::designPicture(QStringLiteral(":/pictures/arduino_nano.pix")).toImage();
    // With no alpha channel, no part of the board picture can let the box behind it show through.
    EXPECT_FALSE(board.hasAlphaChannel());
}

} // namespace
