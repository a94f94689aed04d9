// The log panel shown and hidden from the title, Clear Text, the window background and the
// Info box, through the window.

#include "communication_log.h"
#include "stripmixer_version.h"
#include "window_printers.h"
#include "window_rig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace stripmixer::test {
namespace {

using windowtest::show;

// Fixture for the panel tests: on top of the rig's window and named-control lookup, it adds a left
// click on a control and a probe of the colour the window shows at one spot that no control
// covers.
class Panels : public WindowRig {
protected:
    void click(const char *name) { QTest::mouseClick(control(name), Qt::LeftButton); }

    // A spot of the window that no control covers: between the colour mixer and the effects.
    static constexpr QPoint kBareSpot{212, 200};
    // Grabs the whole window on each call, so the colour follows the latest background, whether
    // picture or solid fill; kBareSpot is in window coordinates, as a full grab is.
    QColor shownAtBareSpot() const { return window->grab().toImage().pixelColor(kBareSpot); }
};

// Expected state of the two layouts: the window width, the title frame's width, the title label's
// left edge, and the tooltip that announces what the next click does.
struct Title {
    int width;
    int frameWidth;
    int kopLeft;
    const char *toolTip;
};
// From compact to wide the window grows by 192 pixels (527 to 719), the frame by 206 (333 to 539),
// and the title moves 108 pixels to the right (212 to 320).
constexpr Title kCompact{527, 333, 212, "Click to SHOW communication"};
constexpr Title kWide{719, 539, 320, "Click to HIDE communication"};

TEST_F(Panels, TheCompactWindowShowsNothingOfTheLogPanelAndTheWideOneAllOfIt)
{
    StripMixer &w = open();
    // The rectangle is captured once and reused after widening, so the second check holds only if
    // showing the log widens the window without moving Frame8.
    const QRect panel = control("Frame8")->geometry();
    ASSERT_EQ(w.width(), kCompact.width);
    // A left edge at or past the width means no column of the panel falls inside the compact
    // window.
    EXPECT_GE(panel.left(), w.width()) << show(panel);

    w.Show_Communication();
    ASSERT_EQ(w.width(), kWide.width);
    // right() is left + width - 1, so this puts the whole panel inside the wide window.
    EXPECT_LE(panel.right(), w.width() - 1) << show(panel);
}

TEST_F(Panels, EitherTitleControlTogglesTheLogPanelAndTheTooltipSaysWhatComesNext)
{
    // Each title control alone, and the two taking turns.
    const std::vector<std::vector<const char *>> sequences = {
        {"Image_Transparent_Frame", "Image_Transparent_Frame", "Image_Transparent_Frame"},
        {"Label_Kop", "Label_Kop", "Label_Kop"},
        {"Label_Kop", "Image_Transparent_Frame", "Label_Kop"},
    };
    for (const auto &sequence : sequences) {
        // A fresh window for each sequence, so every sequence starts compact.
        StripMixer &w = open();
        QWidget *frame = control("Image_Transparent_Frame");
        QWidget *kop = control("Label_Kop");
        // Heights and vertical positions are taken before any click: a toggle may change only
        // widths and x positions.
        const int frameHeight = frame->height();
        const int kopTop = kop->y();
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            SCOPED_TRACE(std::string(sequence[i]) + ", click " + std::to_string(i + 1));
            click(sequence[i]);
            // The first click opens, the second closes, the third opens again, whichever of the
            // two controls takes each turn.
            const Title &expected = i % 2 == 0 ? kWide : kCompact;
            EXPECT_EQ(w.width(), expected.width);
            EXPECT_EQ(w.height(), 667);
            // Equal minimum and maximum sizes keep the window at a fixed size in both layouts.
            EXPECT_EQ(w.minimumSize(), w.maximumSize());
            EXPECT_EQ(frame->width(), expected.frameWidth);
            EXPECT_EQ(frame->height(), frameHeight);
            EXPECT_EQ(kop->x(), expected.kopLeft);
            EXPECT_EQ(kop->y(), kopTop);
            EXPECT_EQ(show(kop->toolTip()), expected.toolTip);
        }
    }
}

TEST_F(Panels, TheTitleIsSizedToItsTextSoItStartsWhereDesigned)
{
    open();
    auto *kop = control<QLabel>("Label_Kop");
    const QFontMetrics metrics(kop->font());
    EXPECT_EQ(kop->pos(), QPoint(212, 16));
    // Two pixels of slack allow for rounding in the font metrics.
    EXPECT_NEAR(kop->width(), metrics.horizontalAdvance(kop->text()), 2);
    EXPECT_NEAR(kop->height(), metrics.height(), 2);
}

TEST_F(Panels, TheLogKeepsGrowingWhileThePanelIsHidden)
{
    StripMixer &w = open();
    w.link().SendCommand("91/");
    w.link().SendCommand("10/");
    auto *log = control<QPlainTextEdit>("Text_Communication");
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(log->isVisibleTo(&w));
    // The stored text puts a carriage return before and after each frame; show() writes them as
    // escapes.
    EXPECT_EQ(show(w.communicationText()), "\\r91/\\r\\r10/\\r");
    // The hidden box already holds both entries, with a line break in place of each carriage
    // return.
    EXPECT_EQ(show(log->toPlainText()), "\\n91/\\n\\n10/\\n");

    w.Show_Communication();
    EXPECT_TRUE(log->isVisibleTo(&w));
    EXPECT_EQ(show(log->toPlainText()), "\\n91/\\n\\n10/\\n");
}

// Out of sight in the compact window, the log's text box is made only when the panel opens or the
// first entry comes; either way the user finds it where it belongs, empty or with every entry.
TEST_F(Panels, TheLogsTextBoxComesWhenThePanelFirstOpens)
{
    StripMixer &w = open();
    w.show();
    EXPECT_EQ(w.findChild<QPlainTextEdit *>(QStringLiteral("Text_Communication")), nullptr);
    EXPECT_EQ(w.communicationText(), "");
    w.CMD_Clear_text_Click();  // the panel's handler must not reach for a log not made yet

    w.Show_Communication();
    auto *log = control<QPlainTextEdit>("Text_Communication");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(log->parentWidget()->objectName(), QStringLiteral("Frame8"));
    // The window hands out the same widget it created when the panel opened.
    EXPECT_EQ(w.communicationLog(), log);
    w.link().SendCommand("91/");
    EXPECT_EQ(show(log->toPlainText()), "\\n91/\\n");
}

TEST_F(Panels, ClearTextEmptiesTheLogAndTheNextFrameStartsWithACarriageReturn)
{
    StripMixer &w = open();
    w.Show_Communication();
    auto *log = control<QPlainTextEdit>("Text_Communication");
    w.link().SendCommand("91/");
    // A received line is appended directly, besides the sent frame.
    w.appendToLog("NP16\r\n");

    click("CMD_Clear_text");
    EXPECT_TRUE(w.communicationText().isEmpty());
    EXPECT_TRUE(log->toPlainText().isEmpty());

    // After a clear, the next frame still starts with its leading carriage return.
    w.link().SendCommand("82/150/");
    EXPECT_EQ(show(w.communicationText()), "\\r82/150/\\r");
    EXPECT_EQ(show(log->toPlainText()), "\\n82/150/\\n");
}

TEST_F(Panels, SetBackgroundColourPaintsTheSwatchColourAndResetBringsThePictureBack)
{
    StripMixer &w = open();
    const QImage design(QStringLiteral(STRIPMIXER_PICTURES_DIR "/background.png"));
    ASSERT_FALSE(design.isNull());
    const QColor designSpot = design.pixelColor(kBareSpot);
    EXPECT_EQ(show(shownAtBareSpot()), show(designSpot));

    click("CMD_Set_BGND_Color");
    EXPECT_TRUE(w.backgroundPicture().isNull());
    // The swatch starts at 50, 50, 50. Setting a colour drops the picture, so the window is filled
    // with that colour.
    EXPECT_EQ(show(backOf(&w)), "RGB(50, 50, 50)");
    EXPECT_EQ(show(shownAtBareSpot()), "RGB(50, 50, 50)");

    // A repeated click takes the swatch as it is now.
    control<QScrollBar>("VScroll_Red")->setValue(0);
    control<QScrollBar>("VScroll_Blue")->setValue(155);
    // SelectedColor is called directly so the swatch is recomputed from the bars before the click.
    // Red at 0 gives 255 - 0 = 255, and blue at 155 gives 255 - 155 = 100.
    w.SelectedColor();
    click("CMD_Set_BGND_Color");
    EXPECT_EQ(show(backOf(&w)), "RGB(255, 50, 100)");
    EXPECT_EQ(show(shownAtBareSpot()), "RGB(255, 50, 100)");

    click("CMD_Reset_Backgroud_Img");
    EXPECT_FALSE(w.backgroundPicture().isNull());
    EXPECT_EQ(show(shownAtBareSpot()), show(designSpot));
    // The colour stays behind the picture.
    EXPECT_EQ(show(backOf(&w)), "RGB(255, 50, 100)");
}

TEST_F(Panels, ResetBeforeAnySetShowsTheDesignPicture)
{
    StripMixer &w = open();
    const QImage before = w.grab().toImage();
    click("CMD_Reset_Backgroud_Img");
    // A full-window pixel comparison: a reset with no earlier set must change nothing that is
    // shown.
    EXPECT_TRUE(w.grab().toImage() == before);
}

TEST_F(Panels, TheInfoBoxGivesVersionRightsAddressAndFolder)
{
    open();
    // The rig records message boxes instead of showing them, so exactly one record is expected.
    click("Label_Status_Halvorne");
    ASSERT_EQ(boxes.size(), 1u);
    const RecordedBox &box = boxes[0];
    EXPECT_EQ(box.icon, MessageIcon::Information);
    EXPECT_EQ(show(box.title), "StripMixer");

    // The box's lines are separated by carriage returns; the folder is expected as the last of
    // them.
    const QStringList lines = box.text.split(QChar(u'\r'));
    ASSERT_GE(lines.size(), 4) << show(box.text);
    EXPECT_EQ(lines[0], QStringLiteral("StripMixer %1.%2.%3")
                            .arg(kVersionMajor)
                            .arg(kVersionMinor)
                            .arg(kVersionRevision));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("rights"))) << show(lines[1]);
    EXPECT_TRUE(lines.contains(QStringLiteral("www.halvorne.example"))) << show(box.text);
    EXPECT_EQ(lines.last(), QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
}

TEST_F(Panels, TheInfoBoxIsAModalInformationBoxThatEnterCloses)
{
    // An empty hook drops the recorder, so a real modal QMessageBox appears and blocks the click
    // until it closes.
    StripMixer::setMessageBoxHook({});
    StripMixer &w = open();
    w.show();
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false;
    // A zero-delay timer fires inside the box's own event loop; it reads the box and presses
    // Return to close it.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A failed ASSERT here returns only from the lambda, leaving the watchdog to close the
        // box.
        ASSERT_NE(box, nullptr);
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        modal = box->isModal();
        QTest::keyClick(box, Qt::Key_Return);
    });
    // Should Enter not close it, the test ends with a failure rather than a hang.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    // Ten seconds, in milliseconds.
    watchdog.start(10000);
    // Returns only once the box has closed, by Return or by the watchdog.
    click("Label_Status_Halvorne");
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(modal);
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(show(title), "StripMixer");
    EXPECT_TRUE(text.startsWith(QStringLiteral("StripMixer ") + StripMixer::versionText()));
    EXPECT_TRUE(text.contains(QStringLiteral("www.halvorne.example")));
}

}  // namespace
}  // namespace stripmixer::test
