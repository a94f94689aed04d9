// The colour mixer, the pixel buttons, the strip length, brightness and speed, through the window
// on the simulated board.

#include "connected_window.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QScrollBar>

#include <optional>
#include <regex>

namespace stripmixer::test {
namespace {

using windowtest::show;
using Frames = std::vector<std::string>;

// Fixture over ConnectedWindow that finds the mixer's widgets by object name and reads their
// colours through backOf, so tests check what the screen shows rather than any internal state.
class Mixer : public ConnectedWindow {
protected:
    QScrollBar *bar(const char *name) const { return control<QScrollBar>(name); }
    QColor swatch() const { return backOf(control("Picture_Selected_Color")); }
    // Buttons are numbered from 1 but the board's pixel index starts at 0: button 1 sends "11/0/",
    // button 16 sends "11/15/".
    QColor pixelColour(int k) const
    {
        const QByteArray name = "CMD_SetPixel_" + QByteArray::number(k);
        return backOf(control(name.constData()));
    }
    // The colour an unlit pixel button falls back to, taken from the application palette rather
    // than a fixed value.
    QColor buttonFace() const { return QApplication::palette().color(QPalette::Button); }

    // A drag of a bar's thumb through `positions`, released at the last.
    static void drag(QScrollBar *scrollBar, std::initializer_list<int> positions)
    {
        // Holding the thumb down first makes each position a move of a held thumb, and the release
        // is a change of its own; brightness sends on every step and again at the release, while
        // speed sends only at the release.
        scrollBar->setSliderDown(true);
        for (int p : positions)
            scrollBar->setSliderPosition(p);
        scrollBar->setSliderDown(false);
    }
};

// ---- Colour mixer ------------------------------------------------------------------------

struct ColourCase {
    const char *name;
    int red, green, blue;  // bar positions before "Show color on led strip"
    // Every frame the click is expected to send, in order, with the "10/" show command always
    // last.
    Frames frames;
    Rgb strip;             // the colour the board then shows on every LED
};

// Runs the Show test once per ColourCase, each starting from a freshly connected board.
class ShowColour : public Mixer, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ShowColour, SendsOnlyTheComponentsThatChangedThenTen)
{
    const ColourCase &c = GetParam();
    connectBoard();
    // Bars are inverted, so a position p means a component of 255 - p; each bar starts at 205,
    // which is 50, matching the board's record.
    bar("VScroll_Red")->setValue(c.red);
    bar("VScroll_Green")->setValue(c.green);
    bar("VScroll_Blue")->setValue(c.blue);
    // Bars only change the window's colour; the frames wait for the Show click.
    ASSERT_EQ(newFrames(), Frames{}) << "moving a bar sends nothing";

    click("CMD_ShowColor");

    EXPECT_EQ(newFrames(), c.frames);
    EXPECT_EQ(status(), "Ready");
    // Show paints the whole strip, so every LED must hold the mixed colour.
    for (const Rgb &led : board->leds())
        EXPECT_EQ(led, c.strip);
    EXPECT_TRUE(boxes.empty());
}

// Frames are "2c/value/" with c being 0, 1 or 2 for red, green or blue; only components that
// differ from the board's record are sent. In AllChanged, positions 0, 128 and 255 give 255, 127
// and 0, and all three differ from 50.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowColour,
    ::testing::Values(
        ColourCase{"Unchanged", 205, 205, 205, {"10/"}, {50, 50, 50}},
        ColourCase{"GreenAtTheTop", 205, 0, 205, {"21/255/", "10/"}, {50, 255, 50}},
        ColourCase{"RedAtTheBottom", 255, 205, 205, {"20/0/", "10/"}, {0, 50, 50}},
        ColourCase{"AllChanged", 0, 128, 255, {"20/255/", "21/127/", "22/0/", "10/"}, {255, 127, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

// Blue at position 100 is 255 - 100 = 155; the first Show sends it and records it, so the second
// finds nothing changed and sends only "10/".
TEST_F(Mixer, ShowColourTwiceSendsTheComponentsOnlyOnce)
{
    connectBoard();
    bar("VScroll_Blue")->setValue(100);
    click("CMD_ShowColor");
    click("CMD_ShowColor");
    EXPECT_EQ(newFrames(), (Frames{"22/155/", "10/", "10/"}));
}

struct BarCase {
    const char *bar, *label, *tint;
    int position;
    // The tint the bar's frame is expected to take at that position.
    QColor tintColour;
};

TEST_F(Mixer, BarsShowTheirValueTintAndTheSwatch)
{
    // open() shows the window without connecting a board, so nothing can be sent in this test.
    open();
    // Until a bar is first moved its frame keeps the design tint.
    EXPECT_EQ(show(backOf(control("Frame_Red_BackColor"))), show(QColor(85, 0, 0)));
    EXPECT_EQ(show(backOf(control("Frame_Green_BackColor"))), show(QColor(0, 128, 0)));
    EXPECT_EQ(show(backOf(control("Frame_Blue_BackColor"))), show(QColor(0, 0, 128)));

    // The tint fades from full as the bar goes down: green and blue by p / 2 (position 255 gives
    // 127.5, shown 128) and red by p / 3 (position 255 gives exactly 170). The fractions in the
    // comments are the exact values; the expected colours round them half to even, so 254.5 gives
    // 254 and 253.5 gives 254.
    const BarCase cases[] = {
        {"VScroll_Green", "Label_Green", "Frame_Green_BackColor", 1, QColor(0, 254, 0)},  // 254.5
        {"VScroll_Green", "Label_Green", "Frame_Green_BackColor", 3, QColor(0, 254, 0)},  // 253.5
        {"VScroll_Green", "Label_Green", "Frame_Green_BackColor", 255, QColor(0, 128, 0)},  // 127.5
        {"VScroll_Green", "Label_Green", "Frame_Green_BackColor", 0, QColor(0, 255, 0)},
        {"VScroll_Blue", "Label_Blue", "Frame_Blue_BackColor", 1, QColor(0, 0, 254)},
        {"VScroll_Blue", "Label_Blue", "Frame_Blue_BackColor", 255, QColor(0, 0, 128)},
        {"VScroll_Red", "Label_Red", "Frame_Red_BackColor", 1, QColor(255, 0, 0)},      // 254.67
        {"VScroll_Red", "Label_Red", "Frame_Red_BackColor", 2, QColor(254, 0, 0)},      // 254.33
        {"VScroll_Red", "Label_Red", "Frame_Red_BackColor", 255, QColor(170, 0, 0)},
    };
    for (const BarCase &c : cases) {
        SCOPED_TRACE(std::string(c.bar) + " at " + std::to_string(c.position));
        bar(c.bar)->setValue(c.position);
        // The label shows the component, not the bar position: position 3 shows "252".
        EXPECT_EQ(text(c.label), QString::number(255 - c.position));
        EXPECT_EQ(show(backOf(control(c.tint))), show(c.tintColour));
    }

    // The swatch follows the three bars; at the bottom it is black.
    EXPECT_EQ(show(swatch()), show(QColor(0, 255, 0)));
    // After the loop red and blue sit at 255 and green at 0, which is why the swatch was (0, 255,
    // 0); three bars at 255 give 255 - 255 = 0 each, hence black.
    bar("VScroll_Red")->setValue(255);
    bar("VScroll_Green")->setValue(255);
    bar("VScroll_Blue")->setValue(255);
    EXPECT_EQ(show(swatch()), show(QColor(0, 0, 0)));
    // Moving bars without a port neither sends nor logs anything.
    EXPECT_TRUE(window->communicationText().isEmpty());
}

TEST_F(Mixer, RandomColoursLeaveTheScreenAloneAndTheNextShowResendsTheUsersColour)
{
    connectBoard();
    const QColor before = swatch();
    // Captures the component digit and the value of one colour frame.
    const std::regex component(R"(2([012])/([0-9]+)/)");

    for (int round = 0; round < 20; ++round) {
        // Marks where this round's frames begin, so newFrames returns only those the random send
        // produced.
        markFrames();
        ASSERT_TRUE(window->SendColorsRandom());
        const Frames frames = newFrames();
        // A random send always writes exactly one frame per component, in red, green, blue order,
        // and no "10/".
        ASSERT_EQ(frames.size(), 3u);
        // The link's record of what the board holds must follow each random value, or the next
        // Show would skip components it needs to send.
        const int *last[] = {&window->link().boardRecord().red, &window->link().boardRecord().green,
                               &window->link().boardRecord().blue};
        for (int i = 0; i < 3; ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(frames[i], m, component)) << frames[i];
            EXPECT_EQ(std::stoi(m[1]), i);
            const int value = std::stoi(m[2]);
            // Random components are expected in 1 to 255, never 0.
            EXPECT_GE(value, 1);
            EXPECT_LE(value, 255);
            EXPECT_EQ(*last[i], value);
        }
    }
    // Random colours change only the board: the swatch, labels and bars keep the user's mix of
    // 50s, which is bar position 205.
    EXPECT_EQ(show(swatch()), show(before));
    EXPECT_EQ(text("Label_Red"), "50");
    EXPECT_EQ(bar("VScroll_Green")->value(), 205);

    // Show puts the user's colour back: every component that differs from the random one.
    const Rgb random{std::uint8_t(window->link().boardRecord().red), std::uint8_t(window->link().boardRecord().green),
                     std::uint8_t(window->link().boardRecord().blue)};
    markFrames();
    click("CMD_ShowColor");
    Frames expected;
    if (random.r != 50) expected.push_back("20/50/");
    if (random.g != 50) expected.push_back("21/50/");
    if (random.b != 50) expected.push_back("22/50/");
    expected.push_back("10/");
    EXPECT_EQ(newFrames(), expected);
    EXPECT_EQ(board->leds().front(), (Rgb{50, 50, 50}));
}

// ---- Pixel buttons -----------------------------------------------------------------------

TEST_F(Mixer, PixelButtonsLightInTheMixedColourAndGoOffInBlack)
{
    connectBoard();

    // The board's record already equals the mixed 50, 50, 50, so lighting pixel 1 sends only the
    // pixel command.
    clickPixel(1);
    EXPECT_EQ(newFrames(), Frames{"11/0/"});
    EXPECT_EQ(show(pixelColour(1)), show(QColor(50, 50, 50)));
    EXPECT_EQ(board->leds()[0], (Rgb{50, 50, 50}));

    markFrames();
    clickPixel(1);
    // A second click turns the pixel off by sending black first: each component changes from 50 to
    // 0, then "11/0/" lights it in black.
    EXPECT_EQ(newFrames(), (Frames{"20/0/", "21/0/", "22/0/", "11/0/"}));
    EXPECT_EQ(show(pixelColour(1)), show(buttonFace()));
    EXPECT_EQ(board->leds()[0], (Rgb{0, 0, 0}));

    markFrames();
    clickPixel(2);
    // The record is now black, so pixel 2 has to resend all three components of 50 before "11/1/".
    EXPECT_EQ(newFrames(), (Frames{"20/50/", "21/50/", "22/50/", "11/1/"}));
    EXPECT_EQ(board->leds()[1], (Rgb{50, 50, 50}));

    // A lit button keeps its colour when the mixer moves on.
    bar("VScroll_Red")->setValue(0);
    // A lit button keeps the colour it was lit with, not the mixer's current one.
    EXPECT_EQ(show(pixelColour(2)), show(QColor(50, 50, 50)));
    markFrames();
    clickPixel(16);
    // Only red differs from the record (255 against 50), so one component frame comes before the
    // pixel at index 15.
    EXPECT_EQ(newFrames(), (Frames{"20/255/", "11/15/"}));
    EXPECT_EQ(show(pixelColour(16)), show(QColor(255, 50, 50)));
    EXPECT_EQ(status(), "Ready");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Mixer, PixelButtonsOnlyToggleWithoutAPort)
{
    open();
    clickPixel(16);
    // Without a port a click only toggles the button between the mixed colour and the button face.
    EXPECT_EQ(show(pixelColour(16)), show(QColor(50, 50, 50)));
    clickPixel(16);
    EXPECT_EQ(show(pixelColour(16)), show(buttonFace()));
    EXPECT_TRUE(window->communicationText().isEmpty());
}

// Connected, a button shows what the board has: a click while the board is busy changes nothing
// until the board has been told, once it is free.
TEST_F(Mixer, APixelClickedWhileBusyWaitsForTheBoard)
{
    connectBoard();
    {
        // The inner block bounds the Hold, so the link is in the Exchanging state only while the
        // click is made.
        ArduinoNano::Hold busy(window->link(), LinkState::Exchanging);
        clickPixel(3);
        EXPECT_EQ(newFrames(), Frames{});
        // The button stays unlit while the board has not been told.
        EXPECT_EQ(show(pixelColour(3)), show(buttonFace()));
    }
    // Once the Hold has gone, running the event queue carries out the click that was put off.
    QCoreApplication::processEvents();
    EXPECT_EQ(newFrames(), Frames{"11/2/"});
    EXPECT_EQ(show(pixelColour(3)), show(QColor(50, 50, 50)));
}

// ---- Strip length ------------------------------------------------------------------------

struct LengthCase {
    const char *name;
    const char *typed;
    // The expected frame when the text is accepted.
    const char *frame;  // null: refused with "Please enter a number."
};

class SetNumPixels : public Mixer, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(SetNumPixels, SendsTheLeadingNumberOrRefusesIt)
{
    const LengthCase &c = GetParam();
    connectBoard();
    // The window must be shown for focus to move, which the refused case checks at the end.
    window->show();
    auto *field = control<QLineEdit>("Text_NumPixels");
    field->setText(QString::fromLatin1(c.typed));
    click("CMD_ShowColor");  // focus elsewhere first
    markFrames();
    // Snapshots of the log and of the clock's event-running pauses, so the click's own effect can
    // be measured.
    const QString logBefore = window->communicationText();
    const int waitsBefore = clock.pausesWithEvents();

    click("CMD_SetNumPixels");

    // An accepted length sends one "92/<number>/" frame and then waits with events running.
    if (c.frame) {
        EXPECT_EQ(newFrames(), Frames{c.frame});
        EXPECT_TRUE(boxes.empty());
        EXPECT_GT(clock.pausesWithEvents(), waitsBefore) << "the wait lets the window run";
    } else {
        EXPECT_EQ(newFrames(), Frames{});
        EXPECT_EQ(window->communicationText(), logBefore) << "nothing logged";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Please enter a number.");
        EXPECT_EQ(boxes[0].icon, MessageIcon::None);
        EXPECT_EQ(boxes[0].title, "StripMixer");
        EXPECT_EQ(window->focusWidget(), field);
    }
}

// The leading number of the text is sent as typed, with leading blanks dropped and trailing
// letters cut off; it must lie above 0 and below 100, so ".5" and "99" pass while "0" and "100" do
// not.
INSTANTIATE_TEST_SUITE_P(
    Texts, SetNumPixels,
    ::testing::Values(LengthCase{"Twelve", "12", "92/12/"},
                      LengthCase{"BlankThenSeven", " 7", "92/7/"},
                      LengthCase{"TrailingLetters", "12abc", "92/12/"},
                      LengthCase{"Fraction", "12.5", "92/12.5/"},
                      LengthCase{"FractionBelowOne", ".5", "92/.5/"},
                      LengthCase{"NinetyNine", "99", "92/99/"},
                      LengthCase{"Zero", "0", nullptr},
                      LengthCase{"Hundred", "100", nullptr},
                      LengthCase{"Letters", "abc", nullptr},
                      LengthCase{"Dash", "-", nullptr},
                      LengthCase{"Negative", "-5", nullptr},
                      LengthCase{"Empty", "", nullptr},
                      // "92/12.34567/" would overflow the board's 10-byte frame buffer.
                      LengthCase{"TooLongForTheFrame", "12.34567", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Mixer, StripLengthIsReadAndSetOnTheBoard)
{
    BoardOptions thirty;
    thirty.numPixels = 30;
    // The length is read from the board while connecting, so the label already shows 30.
    connectBoard(thirty);
    EXPECT_EQ(text("Label_NumPixels"), "30");

    control<QLineEdit>("Text_NumPixels")->setText("12");
    click("CMD_SetNumPixels");
    EXPECT_EQ(board->numPixels(), 12);
    // Setting changes both the board and the label to 12.
    EXPECT_EQ(text("Label_NumPixels"), "12");

    EXPECT_EQ(newFrames(), (Frames{"92/12/"}));

    // Get asks the board again.
    BoardOptions thirtyTwo;
    thirtyTwo.numPixels = 32;
    // A second simulated board, reached through "Com 8", to prove that Get reads from the board
    // actually connected.
    BoardModel &other = addBoard(8, thirtyTwo);
    window->ResetConnection();
    control<QComboBox>("ComboPoorten")->setEditText("Com 8");
    click("CMD_Verbind");
    // The timer handler is run by hand once after the connect click.
    window->Timer_CheckInterface_Timer();
    // Clearing the label means 312 can only pass if Get's answer wrote it.
    control<QLabel>("Label_NumPixels")->setText("-");
    click("CMD_GetNumPixels");
    // "91/" is the request for the length; the answer 32 could only come from this board.
    EXPECT_EQ(other.frames().back(), "91/");
    EXPECT_EQ(text("Label_NumPixels"), "32");
    EXPECT_EQ(status(), "Ready");
}

TEST_F(Mixer, ShowColourAndTheStripLengthRunInsideARun)
{
    // They may run in the middle of an effect's wait, with "Busy" showing.
    connectBoard();
    // The Hold keeps the link Playing for the rest of the test, as during an effect's wait.
    ArduinoNano::Hold playing(window->link(), LinkState::Playing);
    ASSERT_EQ(status(), "Busy");
    click("CMD_ShowColor");
    control<QLineEdit>("Text_NumPixels")->setText("20");
    click("CMD_SetNumPixels");
    click("CMD_GetNumPixels");
    // All three clicks are sent at once and in click order, even with the link Playing.
    EXPECT_EQ(newFrames(), (Frames{"10/", "92/20/", "91/"}));
    // Sending inside a run leaves "Busy" showing, since the run is still going.
    EXPECT_EQ(status(), "Busy");
}

TEST_F(Mixer, ShowColourAndTheStripLengthWaitForAnotherExchange)
{
    connectBoard();
    {
        ArduinoNano::Hold exchanging(window->link(), LinkState::Exchanging);
        click("CMD_ShowColor");
        control<QLineEdit>("Text_NumPixels")->setText("20");
        click("CMD_SetNumPixels");
        click("CMD_GetNumPixels");
        // While the link is Exchanging, a second Show click before the first has run is kept only
        // once.
        click("CMD_ShowColor");  // the same click again counts once
        EXPECT_EQ(newFrames(), Frames{});
    }
    QCoreApplication::processEvents();
    // After the Hold ends, the put-off clicks are sent in the order they were made, with Show only
    // once.
    EXPECT_EQ(newFrames(), (Frames{"10/", "92/20/", "91/"}));
    EXPECT_EQ(status(), "Ready");
}

TEST_F(Mixer, StripLengthWithoutAPortSendsNothing)
{
    open();
    control<QLineEdit>("Text_NumPixels")->setText("12");
    click("CMD_SetNumPixels");
    click("CMD_GetNumPixels");
    EXPECT_TRUE(window->communicationText().isEmpty());
    EXPECT_TRUE(boxes.empty());
    // The label keeps its "-" because no length was read.
    EXPECT_EQ(text("Label_NumPixels"), "-");
}

// ---- Brightness and speed ----------------------------------------------------------------

TEST_F(Mixer, BrightnessSendsAtOnceWithoutReadingAndStaysReady)
{
    BoardOptions answering;
    // The board's answer stays queued, since the window never reads after a brightness frame.
    answering.answerBrightness = true;  // its "OK" must stay queued for the next read
    connectBoard(answering);
    QScrollBar *brightness = bar("HScroll_Brightness");

    brightness->setValue(1);
    brightness->setValue(255);
    EXPECT_EQ(newFrames(), (Frames{"82/1/", "82/255/"}));
    EXPECT_EQ(text("Label_Brightness"), "255");
    EXPECT_EQ(status(), "Ready");
    // Lets the simulated board work through the frames it has received before its brightness is
    // checked.
    board->advance(clock.now() + 0.01);
    EXPECT_EQ(board->brightness(), 255);

    // A drag: a frame for every step of the thumb, and the release is a change of its own.
    markFrames();
    drag(brightness, {250, 240, 230});
    // Three steps plus the release, which sends the last position again.
    EXPECT_EQ(newFrames(), (Frames{"82/250/", "82/240/", "82/230/", "82/230/"}));
    EXPECT_EQ(text("Label_Brightness"), "230");
    EXPECT_EQ(status(), "Ready");

    // Nothing of the board's answers was read: they wait for the next read.
    EXPECT_TRUE(window->communicationText().endsWith("\r82/230/\r\r82/230/\r"))
        << show(window->communicationText());
    // A read picks up the two "OK" answers that have been queued since the drag.
    window->link().ReadAnswer();
    EXPECT_TRUE(window->communicationText().contains("\r82/230/\r\rOK\r\nOK\r\n"))
        << show(window->communicationText());
}

TEST_F(Mixer, SpeedSendsTheDelayOnChangeAndOnlyAtTheReleaseOfADrag)
{
    connectBoard();
    QScrollBar *speed = bar("HScroll_Wait");

    speed->setValue(0);
    speed->setValue(500);
    // The frame carries 500 - position: position 0 sends 500 and position 500 sends 0, which the
    // board then holds as its delay.
    EXPECT_EQ(newFrames(), (Frames{"80/500/", "80/0/"}));
    EXPECT_EQ(board->delay(), 0);

    markFrames();
    speed->setSliderDown(true);
    for (int p : {400, 300, 200}) {
        speed->setSliderPosition(p);
        // During a drag the label shows the raw position, not the delay sent.
        EXPECT_EQ(text("Label_Wait"), QString::number(p));
    }
    EXPECT_EQ(newFrames(), Frames{}) << "nothing while the thumb is held";
    speed->setSliderDown(false);
    // Only the release sends, for position 200: 500 - 200 = 300.
    EXPECT_EQ(newFrames(), Frames{"80/300/"});

    // A click on an arrow steps it.
    markFrames();
    // One arrow step adds 10 to the position, 200 to 210, so the frame is 500 - 210 = 290.
    speed->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(newFrames(), Frames{"80/290/"});
    EXPECT_EQ(text("Label_Wait"), "210");
    EXPECT_EQ(status(), "Ready");
}

TEST_F(Mixer, SlidersOnlyShowTheirValueWhileBusyOrWithoutAPort)
{
    // Runs the same moves once with no port and once with a connected board that is busy playing.
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "busy" : "no port");
        std::optional<ArduinoNano::Hold> playing;
        if (connected) {
            // Drops the window opened in the no-port round before the board is connected.
            window.reset();
            connectBoard();
            // The optional keeps the link Playing until the round ends, when it is destroyed.
            playing.emplace(window->link(), LinkState::Playing);
        } else {
            open();
        }
        drag(bar("HScroll_Brightness"), {100, 90});
        bar("HScroll_Wait")->setValue(120);
        bar("HScroll_Wait")->setValue(130);
        EXPECT_EQ(text("Label_Brightness"), "90");
        EXPECT_EQ(text("Label_Wait"), "130");
        if (connected)
            EXPECT_EQ(newFrames(), Frames{});
        else
            EXPECT_TRUE(window->communicationText().isEmpty());
    }
}

// ---- A board that has gone ---------------------------------------------------------------

enum class Sender { ShowColour, PixelOn, PixelOff, GetNumPixels, SetNumPixels, Brightness, Speed,
                    // Each sender is a different control that writes to the port.
                    RandomColours };

class LostBoard : public Mixer, public ::testing::WithParamInterface<Sender> {};

TEST_P(LostBoard, IsFoundAtTheNextSendWithOneMessage)
{
    connectBoard();
    // Red at 0 makes the mix differ from the board's record, so the colour senders have component
    // frames to write.
    bar("VScroll_Red")->setValue(0);  // so colour sends have something to send
    // Lights pixel 4 before the board goes, so the click below turns it off.
    if (GetParam() == Sender::PixelOff)
        clickPixel(4);
    port.loseDevice();
    // Taken after the device is lost, so any write that follows would show up in the comparison.
    const std::string writtenBefore = port.written();

    switch (GetParam()) {
    case Sender::ShowColour: click("CMD_ShowColor"); break;
    case Sender::PixelOn:
    case Sender::PixelOff: clickPixel(4); break;
    case Sender::GetNumPixels: click("CMD_GetNumPixels"); break;
    case Sender::SetNumPixels:
        control<QLineEdit>("Text_NumPixels")->setText("20");
        click("CMD_SetNumPixels");
        break;
    case Sender::Brightness: bar("HScroll_Brightness")->setValue(9); break;
    case Sender::Speed: bar("HScroll_Wait")->setValue(90); break;
    // A random send reports the failure through its return value.
    case Sender::RandomColours: EXPECT_FALSE(window->SendColorsRandom()); break;
    }

    expectLostOnce();
    // The first failed write must stop every later frame of the same action.
    EXPECT_EQ(port.written(), writtenBefore) << "nothing reaches a dead port";
    ASSERT_EQ(boxes.size(), 1u);
    // Exactly one message is shown, not one per frame that could not be written.
    EXPECT_TRUE(boxes[0].text.startsWith("WriteFile failed")) << boxes[0].text.toStdString();
}

std::string senderName(const ::testing::TestParamInfo<Sender> &info)
{
    // Indexed by the enum's value, so this list must keep the same order as Sender.
    static const char *const names[] = {"ShowColour",   "PixelOn",      "PixelOff",
                                        "GetNumPixels", "SetNumPixels", "Brightness",
                                        "Speed",        "RandomColours"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Senders, LostBoard,
                         ::testing::Values(Sender::ShowColour, Sender::PixelOn, Sender::PixelOff,
                                           Sender::GetNumPixels, Sender::SetNumPixels,
                                           Sender::Brightness, Sender::Speed,
                                           Sender::RandomColours),
                         senderName);

TEST_F(Mixer, APortClosedDuringTheLengthsWaitEndsItWithoutAReadOrAMessage)
{
    connectBoard();
    // Whatever resets the window in the middle of the wait (a handler run during it, the board
    // found gone): the wait's end must not read a closed port.
    clock.at(clock.now() + 0.5, [this] { window->ResetConnection(); });
    click("CMD_GetNumPixels");

    // A reset during the wait ends the action without showing a message.
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(window->link().isConnected());
    EXPECT_EQ(status(), "Not connected");
    // No call may use the port handle after it has been closed.
    EXPECT_EQ(port.staleHandleUses(), 0);
    // The log must not end with answer text that a read after the wait would have added.
    EXPECT_FALSE(window->communicationText().endsWith("NP16\r\n\r")) << "no read after the wait";
}

}  // namespace
}  // namespace stripmixer::test
