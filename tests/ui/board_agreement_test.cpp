// The window shows what the board has, through the sequences where the two used to part: two
// answers in one read, a pixel the board refuses, a reconnect or restart that darkens the strip,
// and a brightness or speed moved while the board was busy. On the simulated board and virtual
// time.

#include "connected_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>

namespace stripmixer::test {
namespace {

using windowtest::show;
using Frames = std::vector<std::string>;

const QColor kMixed(50, 50, 50);  // the mixer at its design values

class BoardAgreement : public ConnectedWindow {
protected:
    void clickEffect(int index)
    {
        const QByteArray name = "CMD_Bottom_Top_" + QByteArray::number(index);
        click(name.constData());
    }
    QScrollBar *bar(const char *name) const { return control<QScrollBar>(name); }
    QColor pixelColour(int k) const
    {
        const QByteArray name = "CMD_SetPixel_" + QByteArray::number(k);
        return backOf(control(name.constData()));
    }
    static QColor buttonFace() { return QApplication::palette().color(QPalette::Button); }
    void setLength(const char *typed)
    {
        control<QLineEdit>("Text_NumPixels")->setText(QString::fromLatin1(typed));
        click("CMD_SetNumPixels");
    }
    // The board as it is once everything sent so far has been played.
    void settleBoard() { board->advance(clock.now() + 0.05); }
    // Each pixel button on the strip off or lit in the mixed colour, as the board's LED is.
    void expectButtonsMatchTheStrip()
    {
        settleBoard();
        const std::vector<Rgb> &leds = board->leds();
        for (int k = 1; k <= 16 && k <= int(leds.size()); ++k) {
            SCOPED_TRACE(k);
            const bool lit = leds[std::size_t(k - 1)] != Rgb{};
            EXPECT_EQ(show(pixelColour(k)), show(lit ? kMixed : buttonFace()));
        }
    }
    // A drag of a bar's thumb through `positions`, released at the last.
    static void drag(QScrollBar *scrollBar, std::initializer_list<int> positions)
    {
        scrollBar->setSliderDown(true);
        for (int p : positions)
            scrollBar->setSliderPosition(p);
        scrollBar->setSliderDown(false);
    }
};

// ---- Two answers in one read --------------------------------------------------------------

struct LengthDuringRunCase {
    const char *name;
    const char *button;
    const char *typed;  // for Set NumPixels
    const char *frame;
};

class LengthDuringRun : public BoardAgreement,
                        public ::testing::WithParamInterface<LengthDuringRunCase> {};

TEST_P(LengthDuringRun, TheBoardsRePlusNpInOneReadBothCount)
{
    const LengthDuringRunCase &c = GetParam();
    const bool getting = std::string(c.button) == "CMD_GetNumPixels";
    BoardOptions options;
    options.numPixels = getting ? 20 : 10;
    connectBoard(options);
    if (getting)
        control<QLabel>("Label_NumPixels")->setText("-");  // as before the board told a length
    // Early in the effect: the board takes the frame after the effect and answers both at once.
    markFrames();
    clock.at(clock.now() + 1.5, [&] {
        control<QLineEdit>("Text_NumPixels")->setText(QString::fromLatin1(c.typed));
        click(c.button);
    });
    clickEffect(6);

    EXPECT_EQ(newFrames(), (Frames{"6/", c.frame}));
    EXPECT_TRUE(window->communicationText().contains("\rRE\r\nNP20\r\n\r"))
        << show(window->communicationText());
    EXPECT_EQ(text("Label_NumPixels"), "20");
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(board->numPixels(), 20);

    // The next effect clears the buttons the board has now: pixel 12 is on the strip.
    clickPixel(12);
    EXPECT_EQ(show(pixelColour(12)), show(kMixed));
    clickEffect(6);
    EXPECT_EQ(show(pixelColour(12)), show(buttonFace()));
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, LengthDuringRun,
    ::testing::Values(LengthDuringRunCase{"SetNumPixels", "CMD_SetNumPixels", "20", "92/20/"},
                      LengthDuringRunCase{"GetNumPixels", "CMD_GetNumPixels", "", "91/"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- A pixel the board refuses --------------------------------------------------------------

TEST_F(BoardAgreement, APixelPastTheStripKeepsItsButtonAsItWas)
{
    connectBoard();
    clickPixel(12);  // on the strip of 16: lit
    setLength("10");
    ASSERT_EQ(text("Label_NumPixels"), "10");
    markFrames();

    // Off past the strip: the board is sent black, refuses the pixel, and the button stays lit.
    clickPixel(12);
    EXPECT_EQ(newFrames(), (Frames{"20/0/", "21/0/", "22/0/", "11/11/"}));
    EXPECT_TRUE(window->communicationText().endsWith("\r11/11/\r\rER\r\n\r"))
        << show(window->communicationText());
    EXPECT_EQ(show(pixelColour(12)), show(kMixed));

    // On past the strip: refused, stays off.
    markFrames();
    clickPixel(13);
    EXPECT_EQ(newFrames(), (Frames{"20/50/", "21/50/", "22/50/", "11/12/"}));
    EXPECT_EQ(show(pixelColour(13)), show(buttonFace()));

    // The last pixel of the strip is taken, and toggles.
    clickPixel(10);
    EXPECT_EQ(show(pixelColour(10)), show(kMixed));
    settleBoard();
    EXPECT_EQ(board->leds()[9], (Rgb{50, 50, 50}));
    EXPECT_EQ(status(), "Ready");
    EXPECT_TRUE(boxes.empty());

    // Without a board, every button toggles as before.
    window->ResetConnection();
    clickPixel(13);
    clickPixel(12);
    EXPECT_EQ(show(pixelColour(13)), show(kMixed));
    EXPECT_EQ(show(pixelColour(12)), show(buttonFace()));
}

TEST_F(BoardAgreement, APixelWhoseAnswerIsLateTogglesAsBefore)
{
    // Only "ER" keeps the button: an answer that misses the pixel's read is no refusal.
    connectBoard();
    port.setFaults({.latency = 0.2});
    clickPixel(3);
    EXPECT_EQ(show(pixelColour(3)), show(kMixed));
    clock.advance(0.3);
    window->link().ReadAnswer();  // the next read takes the late "OK"
    EXPECT_TRUE(window->communicationText().endsWith("\r11/2/\r\rOK\r\n\r"))
        << show(window->communicationText());
    expectButtonsMatchTheStrip();
}

// ---- The strip goes dark and so do the buttons --------------------------------------------

TEST_F(BoardAgreement, AReconnectClearsThePixelButtonsWithTheStrip)
{
    connectBoard();
    for (int k : {1, 3, 16})
        clickPixel(k);
    expectButtonsMatchTheStrip();

    click("CMD_Verbind");  // Disconnect
    ASSERT_FALSE(window->link().isConnected());
    EXPECT_EQ(show(pixelColour(3)), show(kMixed)) << "nothing says the strip went dark yet";

    click("CMD_Verbind");  // Connect: the board restarts and is reset
    window->Timer_CheckInterface_Timer();
    ASSERT_EQ(status(), "Ready");
    expectButtonsMatchTheStrip();
    for (int k : {1, 3, 16})
        EXPECT_EQ(show(pixelColour(k)), show(buttonFace())) << k;

    // The next click lights the pixel: no switch-off for an LED that is off already.
    markFrames();
    clickPixel(3);
    EXPECT_EQ(newFrames(), Frames{"11/2/"});
    expectButtonsMatchTheStrip();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(BoardAgreement, ABoardRestartedDuringAllAnimationsComesBackDarkAndSoDoTheButtons)
{
    // All Animations leaves the pixel buttons alone; the board's restart does not.
    port.setFaults({.brownOutEvery = 1, .brownOutAfter = 1.0});
    connectBoard();
    clickPixel(2);
    click("CMD_All_Animations");

    EXPECT_EQ(port.brownOuts(), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("power supply")) << boxes[0].text.toStdString();
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(show(pixelColour(2)), show(buttonFace()));
    expectButtonsMatchTheStrip();
}

// ---- Brightness and speed moved while the board is busy -----------------------------------

struct LevelsCase {
    const char *name;
    int brightness;  // moved to while the board is busy (150: moved and back)
    int speed;       // likewise (50: untouched)
    enum class During { Effect, EffectWithBreak, AllAnimations, GetNumPixels, GetNumPixelsInEffect } during;
    Frames frames;
};

class LevelsAfterABusyWait : public BoardAgreement,
                             public ::testing::WithParamInterface<LevelsCase> {};

TEST_P(LevelsAfterABusyWait, AreSentOnceWhenTheWaitEndsIfTheBoardHasOthers)
{
    const LevelsCase &c = GetParam();
    connectBoard();
    const double start = clock.now();
    using During = LevelsCase::During;
    // Each runs at the first event-processing point after its time: inside the wait.
    clock.at(start + 0.5, [&] {
        ASSERT_EQ(status(), "Busy");
        drag(bar("HScroll_Brightness"), {c.brightness + 3, c.brightness});
        bar("HScroll_Wait")->setValue(300);
        bar("HScroll_Wait")->setValue(c.speed);
        EXPECT_EQ(text("Label_Brightness"), QString::number(c.brightness));
        EXPECT_EQ(text("Label_Wait"), QString::number(c.speed));
    });
    if (c.during == During::EffectWithBreak)
        clock.at(start + 0.6, [this] { click("CMD_Break"); });
    if (c.during == During::GetNumPixelsInEffect)
        clock.at(start + 0.7, [this] { click("CMD_GetNumPixels"); });

    switch (c.during) {
    case During::Effect:
    case During::EffectWithBreak:
    case During::GetNumPixelsInEffect: clickEffect(6); break;
    case During::AllAnimations: click("CMD_All_Animations"); break;
    case During::GetNumPixels: click("CMD_GetNumPixels"); break;
    }

    EXPECT_EQ(newFrames(), c.frames);
    settleBoard();
    EXPECT_EQ(board->brightness(), c.brightness);
    EXPECT_EQ(board->delay(), 500 - c.speed);
    EXPECT_EQ(status(), "Ready");
    EXPECT_TRUE(boxes.empty());

    // Nothing is held back any more: the next run sends only itself.
    markFrames();
    clickEffect(6);
    EXPECT_EQ(newFrames(), Frames{"6/"});
}

Frames allNine(Frames tail)
{
    Frames frames{"0/", "1/", "2/", "3/", "4/", "5/", "6/", "7/", "8/"};
    frames.insert(frames.end(), tail.begin(), tail.end());
    return frames;
}

using During = LevelsCase::During;
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelsAfterABusyWait,
    ::testing::Values(
        LevelsCase{"BrightnessDuringAnEffect", 155, 50, During::Effect, {"6/", "82/155/"}},
        LevelsCase{"SpeedDuringAnEffect", 150, 100, During::Effect, {"6/", "80/400/"}},
        LevelsCase{"BothDuringAnEffect", 155, 100, During::Effect, {"6/", "80/400/", "82/155/"}},
        LevelsCase{"MovedAndBack", 150, 50, During::Effect, {"6/"}},
        // Break after the board has been silent for seconds: asked who it is, it answers after
        // the effect, and the run ends with the Break's reset.
        LevelsCase{"AfterBreak", 155, 100, During::EffectWithBreak,
                   {"6/", "90/", "50/", "80/400/", "82/155/"}},
        LevelsCase{"AfterAllAnimations", 155, 100, During::AllAnimations,
                   allNine({"80/400/", "82/155/"})},
        LevelsCase{"DuringGetNumPixelsWait", 155, 100, During::GetNumPixels, {"91/", "80/400/", "82/155/"}},
        // The nested exchange leaves them to the run, which sends them once.
        LevelsCase{"GetNumPixelsInsideARun", 155, 100, During::GetNumPixelsInEffect,
                   {"6/", "91/", "80/400/", "82/155/"}}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stripmixer::test
