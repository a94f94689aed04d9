// The window against a board behind a real USB adapter and a weak supply, on virtual time:
// answers held back or torn into pieces, a board that restarts in the middle of an effect,
// garbled bytes, a sketch that locks up, and the check timer ticking during a run.

#include "connected_window.h"
#include "design.h"

#include <QScrollBar>

namespace stripmixer::test {
namespace {

using windowtest::show;
using Frames = std::vector<std::string>;

const Frames kRestoreFrames{"90/", "91/", "20/50/", "21/50/", "22/50/", "50/", "80/450/", "82/150/"};

class FaultyLine : public ConnectedWindow {
protected:
    void connectThrough(LineFaults faults, BoardOptions options = {})
    {
        port.setFaults(faults);
        connectBoard(options);
    }
    void clickEffect(int index)
    {
        const QByteArray name = "CMD_Bottom_Top_" + QByteArray::number(index);
        click(name.constData());
    }
    void setCycles(int cycles) { control<QScrollBar>("HScroll_NumCycles")->setValue(cycles); }
    static double duration(int code) { return BoardModel::effectDuration(code, 450, 16); }

    // Every frame after the first of `code` went out after the board's "RE" for the one
    // before: the window never sends into an effect that is still playing.
    void expectEachFrameAfterTheLastRe(const std::string &frameText) const
    {
        std::string previous;
        int frames = 0;
        for (const TranscriptEntry &e : board->transcript()) {
            const std::string entry = (e.fromHost ? "-> " : "<- ") + e.text;
            if (entry == "-> " + frameText && frames++ > 0) {
                EXPECT_EQ(previous, "<- RE") << "frame " << frames;
            }
            previous = entry;
        }
    }

    // The board has the window's colour, speed and brightness.
    void expectBoardHasTheWindowsSettings()
    {
        board->advance(clock.now() + 0.01);  // the last frame is played
        EXPECT_EQ(board->color(), (Rgb{50, 50, 50}));
        EXPECT_EQ(board->delay(), 450);
        EXPECT_EQ(board->brightness(), 150);
    }
};

struct AdapterCase {
    const char *name;
    LineFaults faults;
};

class Adapters : public FaultyLine, public ::testing::WithParamInterface<AdapterCase> {};

// Each exchange reads its own answer whole, none another's, and an effect run lasts as long as
// the board plays.
TEST_P(Adapters, EveryExchangeReadsItsOwnAnswer)
{
    connectThrough(GetParam().faults);
    EXPECT_EQ(text("Label_NumPixels"), "16");
    EXPECT_EQ(board->frames().front(), "90/");

    control<QScrollBar>("VScroll_Red")->setValue(0);
    click("CMD_ShowColor");
    clickPixel(3);
    click("CMD_GetNumPixels");
    setCycles(3);
    const double start = clock.now();
    clickEffect(4);

    EXPECT_EQ(newFrames(), (Frames{"20/255/", "10/", "11/2/", "91/", "4/", "4/", "4/"}));
    // Each answer in the log, whole and once, follows the frame it answers.
    EXPECT_TRUE(window->communicationText().endsWith(
        "\r82/150/\r\r20/255/\r\rOK\r\n\r\r10/\r\rOK\r\n\r\r11/2/\r\rOK\r\n\r\r91/\r\rNP16\r\n\r"
        "\r4/\r\rRE\r\n\r\r4/\r\rRE\r\n\r\r4/\r\rRE\r\n\r"))
        << show(window->communicationText());
    expectEachFrameAfterTheLastRe("4/");
    EXPECT_GE(clock.now() - start, 3 * duration(4));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(text("Label_Info"), "-");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Adapters,
    ::testing::Values(AdapterCase{"Held16ms", {.latency = 0.016}},
                      AdapterCase{"Held20ms", {.latency = 0.020}},
                      AdapterCase{"Held25ms", {.latency = 0.025}},
                      AdapterCase{"Trickled2msAByte", {.pieceBytes = 1, .pieceGap = 0.002}},
                      AdapterCase{"Trickled4msAByte", {.pieceBytes = 1, .pieceGap = 0.004}},
                      AdapterCase{"TornInTwo16msApart", {.latency = 0.001, .pieceBytes = 2, .pieceGap = 0.016}},
                      AdapterCase{"TornAndHeld", {.latency = 0.016, .pieceBytes = 1, .pieceGap = 0.016}}),
    [](const auto &info) { return std::string(info.param.name); });

// Brown-outs: the board restarts 1.5 s into the effect and never sends its "RE".
class BrownOut : public FaultyLine {
protected:
    void SetUp() override
    {
        FaultyLine::SetUp();
        connectThrough({.brownOutEvery = 1, .brownOutAfter = 1.5});
        start = clock.now();
    }
    double start = 0;
};

TEST_F(BrownOut, TheRunGivesUpByItselfSaysSoOnceAndRestoresTheBoard)
{
    bool busyMeanwhile = false;
    clock.at(start + duration(3), [&] { busyMeanwhile = status() == "Busy"; });
    clickEffect(3);

    EXPECT_EQ(port.brownOuts(), 1);
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_LE(clock.now() - start, 1.0 + effectAllowance(duration(3)) + 3.0) << "it gets out by itself";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("The board on Com 7 did not finish \"TheaterChase White\": no \"RE\" came in"))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("power supply")) << boxes[0].text.toStdString();
    Frames expected{"3/"};
    expected.insert(expected.end(), kRestoreFrames.begin(), kRestoreFrames.end());
    EXPECT_EQ(newFrames(), expected);
    expectBoardHasTheWindowsSettings();
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_EQ(show(backOf(control("Label_Info"))), show(backOf(control("CMD_Bottom_Top_6"))));
    EXPECT_EQ(text("Label_Round"), "-");
    EXPECT_FALSE(control("CMD_Break")->isEnabled());
}

TEST_F(BrownOut, BreakEndsTheSilentWaitAtOnce)
{
    const double breakAt = start + 2.0;
    double endedAt = 0;
    clock.at(breakAt, [this] { click("CMD_Break"); });
    onMessageBox = [&] { endedAt = clock.now(); };
    setCycles(5);
    clickEffect(3);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("when Break was clicked")) << boxes[0].text.toStdString();
    // Ended once the wait had been silent for a few seconds and the board had been brought back
    // (its handshake's two seconds of waits), well before the effect's time.
    EXPECT_LE(endedAt - start, 1.0 + RunBound::SilenceBeforeBreak + 2.0 + 0.5);
    EXPECT_LT(endedAt - start, duration(3));
    Frames expected{"3/"};
    expected.insert(expected.end(), kRestoreFrames.begin(), kRestoreFrames.end());
    EXPECT_EQ(newFrames(), expected);
    expectBoardHasTheWindowsSettings();
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_FALSE(window->link().breakRequested());
}

TEST_F(BrownOut, DisconnectIsHonouredDuringThePolling)
{
    clock.at(start + 3.0, [this] { click("CMD_Verbind"); });
    setCycles(5);
    clickEffect(3);

    EXPECT_LT(clock.now() - start, 4.0);
    EXPECT_EQ(newFrames(), Frames{"3/"});
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(window->link().isConnected());
    EXPECT_EQ(status(), "Not connected");
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_EQ(text("Label_Round"), "-");
    EXPECT_EQ(port.staleHandleUses(), 0);
}

TEST_F(BrownOut, AllAnimationsGivesUpTheRunAndRestoresTheBoard)
{
    click("CMD_All_Animations");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("The board on Com 7 did not finish \"Bottom Top Red\""))
        << boxes[0].text.toStdString();
    Frames expected{"0/"};
    expected.insert(expected.end(), kRestoreFrames.begin(), kRestoreFrames.end());
    EXPECT_EQ(newFrames(), expected);
    expectBoardHasTheWindowsSettings();
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(text("Label_Info"), "-");
}

// A garbled "RE" answers nothing the window sent: the step counts as lost, the same way. On a
// line this noisy the restore's answers are garbled too, and a garbled answer is no answer: the
// board is let go, with one message.
TEST_F(FaultyLine, AnAnswerThatAnswersNothingEndsTheRunTheSameWay)
{
    // The handshake's answers take 30 bytes; the 31st is the effect's "R", the 62nd the "K" of
    // the restore's "80/450/".
    connectThrough({.corruptEvery = 31});
    clickEffect(6);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(),
              "The board on Com 7 stopped answering: it answered \"SE\" instead of finishing "
              "\"Rainbow\"; asked who it is, it answered, then answered \"OJ\" to \"80/450/\", "
              "which is no answer to it. StripMixer has let the port go.");
    EXPECT_EQ(newFrames(), (Frames{"6/", "90/", "91/", "20/50/", "21/50/", "22/50/", "50/", "80/450/"}));
    EXPECT_TRUE(window->communicationText().endsWith("\r80/450/\r\rOJ\r\n\r"))
        << show(window->communicationText());
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_FALSE(window->link().isConnected());
    EXPECT_EQ(status(), "Not connected");
}

// A sketch that locks up while its adapter stays plugged in: whatever the window waited for, it
// lets the port go by itself, naming what went unanswered, shows nothing the board does not
// have, and Connect (whose open restarts the Nano) brings the board back.
struct LockUpCase {
    const char *name;
    const char *click;
    const char *named;  // in the first message: the frame, or the effect, left unanswered
    int lockOn = 1;     // the board locks up on this frame of the click's
    int cycles = 1;
};

class LockedUp : public FaultyLine, public ::testing::WithParamInterface<LockUpCase> {
protected:
    std::string boxTexts() const
    {
        std::string all;
        for (const RecordedBox &box : boxes)
            all += box.text.toStdString() + " | ";
        return all;
    }
};

TEST_P(LockedUp, TheWindowLetsGoAndConnectBringsTheBoardBack)
{
    const LockUpCase &c = GetParam();
    connectThrough({.lockUpAt = static_cast<int>(kRestoreFrames.size()) + c.lockOn});
    ASSERT_EQ(board->frames(), kRestoreFrames);
    setCycles(c.cycles);
    QString underTheLastMessage;
    onMessageBox = [&] {
        underTheLastMessage = status() + " | " + text("Label_Info") + " | " + text("Label_Round");
    };
    const double clicked = clock.now();
    // A pixel clicked while the window waits is put off until the board is ready: it never is.
    clock.at(clicked + 0.3, [this] { clickPixel(5); });

    click(c.click);

    // One message, once the board has been asked who it is: it answered until now, so it is not
    // asked whether the sketch is uploaded.
    ASSERT_EQ(boxes.size(), 1u) << boxTexts();
    EXPECT_TRUE(boxes.front().text.contains(c.named)) << boxTexts();
    EXPECT_TRUE(boxes.front().text.startsWith("The board on Com 7 stopped answering")) << boxTexts();
    EXPECT_FALSE(boxes.front().text.contains("uploaded")) << boxTexts();
    EXPECT_EQ(underTheLastMessage, "Not connected | - | -");
    EXPECT_FALSE(window->link().isConnected());
    EXPECT_LT(clock.now() - clicked, 30.0) << "the window gave up by itself";
    EXPECT_EQ(port.staleHandleUses(), 0);
    for (const char *name : {"CMD_Verbind", "CMD_ZoekPoorten", "CMD_ShowColor"})
        EXPECT_TRUE(control(name)->isEnabled()) << name;
    EXPECT_FALSE(control("CMD_Break")->isEnabled());
    EXPECT_EQ(show(backOf(control("CMD_SetPixel_5"))), show(backOf(control("CMD_SetPixel_6"))));

    boxes.clear();
    markFrames();
    click("CMD_Verbind");
    window->Timer_CheckInterface_Timer();
    ASSERT_EQ(status(), "Ready") << boxTexts();
    QCoreApplication::processEvents();  // where clicks put off while not ready would run
    control<QScrollBar>("VScroll_Green")->setValue(0);
    click("CMD_ShowColor");
    board->advance(clock.now() + 0.01);
    EXPECT_EQ(board->color().g, 255);
    EXPECT_EQ(board->leds().front(), board->color());
    Frames expected = kRestoreFrames;
    expected.insert(expected.end(), {"21/255/", "10/"});
    EXPECT_EQ(newFrames(), expected) << "nothing put off on the lost connection";
    EXPECT_TRUE(boxes.empty()) << boxTexts();
}

INSTANTIATE_TEST_SUITE_P(
    Boards, LockedUp,
    ::testing::Values(LockUpCase{"OnAColour", "CMD_ShowColor", "\"10/\""},
                      LockUpCase{"OnAQuestion", "CMD_GetNumPixels", "\"91/\""},
                      LockUpCase{"OnAReset", "CMD_Reset_Leds", "\"50/\""},
                      LockUpCase{"OnTheSecondRoundOfARun", "CMD_Bottom_Top_4", "\"TheaterChase Red\"", 2, 2},
                      LockUpCase{"OnTheSecondOfAllAnimations", "CMD_All_Animations", "\"Bottom Top Green\"", 2, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// Connect shows "Ready" after its last answer; an effect clicked before the check timer's tick
// is waited for to its "RE": the tick sends the brightness and leaves the run alone.
TEST_F(FaultyLine, TheCheckTimersTickDoesNotCutARunShort)
{
    board = &addBoard(7);
    open();
    click("CMD_Verbind");
    ASSERT_EQ(status(), "Ready");
    markFrames();
    const double tick = clock.now() + Wait::CheckInterface;
    QString statusAtTick, statusAfterTick, infoAfterTick;
    // Looked at as the tick ends too: a "Ready" shown even briefly lets a click start an effect.
    clock.at(tick, [&] {
        window->Timer_CheckInterface_Timer();
        statusAtTick = status();
    });
    clock.at(tick + 0.1, [&] {
        statusAfterTick = status();
        infoAfterTick = text("Label_Info");
    });
    const double start = clock.now();
    clickEffect(8);

    EXPECT_EQ(statusAtTick, "Busy");
    EXPECT_EQ(statusAfterTick, "Busy");
    EXPECT_EQ(infoAfterTick, "TheaterChaseRainbow");
    EXPECT_EQ(newFrames(), (Frames{"8/", "82/150/"}));
    EXPECT_GE(clock.now() - start, duration(8));
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_EQ(status(), "Ready");
    EXPECT_TRUE(boxes.empty());
    // The board took the brightness after the effect.
    EXPECT_EQ(board->brightness(), 150);
}

}  // namespace
}  // namespace stripmixer::test
