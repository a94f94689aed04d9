// Effect runs with cycles, All Animations, Break and Reset Leds, through the window on the
// simulated board and virtual time; with the handlers that run in the middle of a run.

#include "connected_window.h"
#include "design.h"
#include "hangup_watch.h"

#include <QApplication>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollBar>

#include <regex>

namespace stripmixer::test {
namespace {

using windowtest::show;
using Frames = std::vector<std::string>;

// The board's delay at the window's start-up speed.
constexpr int kDelay = 450;

class Effects : public ConnectedWindow {
protected:
    void SetUp() override
    {
        ConnectedWindow::SetUp();
        // Every event-processing point also notes what the cycle display shows.
        clock.setEventHook([this] {
            QCoreApplication::processEvents();
            if (!window)
                return;
            const QString round = text("Label_Round");
            if (rounds.isEmpty() || rounds.back() != round)
                rounds << round;
            // While a run waits for the board, its displays are on yellow.
            if (control("CMD_Break")->isEnabled()) {
                const QString info = text("Label_Info");
                if (info != "-" && (captions.isEmpty() || captions.back() != info))
                    captions << info;
                EXPECT_EQ(show(backOf(control("Label_Round"))), show(QColor(255, 255, 0)));
                if (info != "-") {
                    EXPECT_EQ(show(backOf(control("Label_Info"))), show(QColor(255, 255, 0)));
                }
            }
            if (whileRunning)
                whileRunning();
        });
    }

    void clickEffect(int index)
    {
        const QByteArray name = "CMD_Bottom_Top_" + QByteArray::number(index);
        click(name.constData());
    }
    void setCycles(int cycles) { control<QScrollBar>("HScroll_NumCycles")->setValue(cycles); }
    QColor buttonFace() const { return QApplication::palette().color(QPalette::Button); }
    static double duration(int code) { return BoardModel::effectDuration(code, kDelay, 16); }

    // The run has ended as every run must.
    void expectRunEnded()
    {
        EXPECT_FALSE(control("CMD_Break")->isEnabled());
        EXPECT_EQ(text("Label_Round"), "-");
        EXPECT_EQ(show(backOf(control("Label_Round"))), show(buttonFace()));
        EXPECT_FALSE(window->link().breakRequested());
        EXPECT_EQ(port.staleHandleUses(), 0);
    }

    // The board's transcript from the last mark: frames as "-> x", answers as "<- x".
    std::vector<std::string> conversation() const
    {
        std::vector<std::string> lines;
        for (const TranscriptEntry &e : board->transcript())
            lines.push_back((e.fromHost ? "-> " : "<- ") + e.text);
        return lines;
    }

    // What the cycle display showed during the run, and shows now.
    QStringList roundsShown() const
    {
        QStringList shown = rounds;
        if (shown.isEmpty() || shown.back() != text("Label_Round"))
            shown << text("Label_Round");
        return shown;
    }

    QStringList rounds;
    QStringList captions;  // Label_Info while a run waited, each change once
    std::function<void()> whileRunning;  // runs at every event-processing point
};

struct RunCase {
    const char *name;
    int before;       // an effect clicked first, or -1
    int index;
    const char *caption;
    int cycles;
    Frames frames;    // after the first effect's frames
    QColor title;     // Label_Kop's text colour afterwards
};

class EffectRuns : public Effects, public ::testing::WithParamInterface<RunCase> {};

TEST_P(EffectRuns, SendTheEffectEveryCycleAfterTheBoardsAnswer)
{
    const RunCase &c = GetParam();
    connectBoard();
    setCycles(c.cycles);
    if (c.before >= 0) {
        clickEffect(c.before);
        markFrames();
    }
    rounds.clear();
    captions.clear();
    const std::size_t transcriptMark = board->transcript().size();

    clickEffect(c.index);

    EXPECT_EQ(newFrames(), c.frames);
    EXPECT_EQ(show(foreColor(control("Label_Kop"))), show(c.title));
    EXPECT_EQ(window->link().lastEffect(), c.index);
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(text("Label_Info"), "-") << "the last answer cleared the effect display";
    expectRunEnded();
    QStringList shown;
    for (int cycle = 1; cycle <= c.cycles; ++cycle)
        shown << QString::number(cycle);
    shown << "-";
    EXPECT_EQ(roundsShown(), shown);
    EXPECT_EQ(captions, QStringList{c.caption});
    EXPECT_TRUE(boxes.empty());

    // Each effect frame went out only after the board had answered the one before.
    std::string last;
    const std::vector<std::string> lines = conversation();
    for (std::size_t i = transcriptMark; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.rfind("-> ", 0) == 0) {
            EXPECT_NE(last.rfind("-> ", 0), 0u) << "two frames without an answer between";
        }
        last = line;
    }
}

const QColor kYellow(255, 255, 0);

INSTANTIATE_TEST_SUITE_P(
    Cases, EffectRuns,
    ::testing::Values(
        // LastEffect starts at 0, so the first fill in red already starts from a dark strip.
        RunCase{"FirstBottomTopRed", -1, 0, "Bottom Top Red", 1, {"50/", "0/"}, QColor(255, 128, 128)},
        RunCase{"TheaterChaseRedThreeCycles", -1, 4, "TheaterChase Red", 3, {"4/", "4/", "4/"}, QColor(255, 128, 128)},
        RunCase{"BottomTopGreenTwiceAfterAnother", 6, 1, "Bottom Top Green", 2, {"1/", "50/", "1/"},
                QColor(128, 255, 128)},
        RunCase{"BottomTopRgbAgain", 12, 12, "Bottom Top RGB", 1, {"50/", "12/"}, QColor(50, 50, 50)},
        RunCase{"RainbowLeavesTheTitle", -1, 6, "Rainbow", 1, {"6/"}, kYellow}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Effects, BottomTopRgbSendsTheMixFirst)
{
    connectBoard();
    control<QScrollBar>("VScroll_Blue")->setValue(0);
    clickEffect(12);
    EXPECT_EQ(newFrames(), (Frames{"22/255/", "12/"}));
    EXPECT_EQ(show(foreColor(control("Label_Kop"))), show(QColor(50, 50, 255)));
}

TEST_F(Effects, RandomBottomTopSendsThreeRandomComponentsEveryCycle)
{
    connectBoard();
    setCycles(2);
    clickEffect(13);

    const Frames frames = newFrames();
    ASSERT_EQ(frames.size(), 8u);
    const std::regex component(R"(2([012])/([0-9]+)/)");
    for (std::size_t i : {0u, 1u, 2u, 4u, 5u, 6u}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(frames[i], m, component)) << frames[i];
        EXPECT_EQ(std::stoul(m[1]), i % 4) << "red, green, then blue";
        EXPECT_GE(std::stoi(m[2]), 1);
        EXPECT_LE(std::stoi(m[2]), 255);
    }
    EXPECT_EQ(frames[3], "13/");
    EXPECT_EQ(frames[7], "13/");
    EXPECT_EQ(text("Label_Red"), "50") << "the mixer keeps the user's colour";
}

TEST_F(Effects, AnEffectClearsThePixelDisplayUpToTheReportedLength)
{
    connectBoard();
    for (int k : {1, 10, 11, 16})
        clickPixel(k);
    // Lit while the strip was longer; the board takes no pixel past its strip now.
    control<QLineEdit>("Text_NumPixels")->setText("10");
    click("CMD_SetNumPixels");
    ASSERT_EQ(text("Label_NumPixels"), "10");
    clickEffect(6);
    for (int k : {1, 10})
        EXPECT_EQ(show(backOf(control(("CMD_SetPixel_" + std::to_string(k)).c_str()))), show(buttonFace()));
    for (int k : {11, 16})
        EXPECT_EQ(show(backOf(control(("CMD_SetPixel_" + std::to_string(k)).c_str()))),
                  show(QColor(50, 50, 50)));

    // A strip longer than the buttons clears all sixteen.
    control<QLineEdit>("Text_NumPixels")->setText("30");
    click("CMD_SetNumPixels");
    ASSERT_EQ(text("Label_NumPixels"), "30");
    clickEffect(6);
    for (int k : {11, 16})
        EXPECT_EQ(show(backOf(control(("CMD_SetPixel_" + std::to_string(k)).c_str()))), show(buttonFace()));
}

TEST_F(Effects, NothingHappensWhenNotReady)
{
    open();
    clickPixel(2);
    for (int index : {0, 6, 13})
        clickEffect(index);
    click("CMD_Reset_Leds");
    click("CMD_All_Animations");
    EXPECT_TRUE(window->communicationText().isEmpty());
    EXPECT_EQ(show(backOf(control("CMD_SetPixel_2"))), show(QColor(50, 50, 50)));
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_EQ(window->link().lastEffect(), 0);
}

TEST_F(Effects, ResetLedsClearsTheStripTheInfoAndThePixelButtons)
{
    BoardOptions answering;
    answering.answerBrightness = true;
    connectBoard(answering);
    clickPixel(5);
    // The brightness's "OK" waits in the queue, so the reset's read starts with it: "RE" is
    // found anywhere in the answer.
    control<QScrollBar>("HScroll_Brightness")->setValue(100);
    auto *info = control<QLabel>("Label_Info");
    info->setText("Rainbow");
    setBackColor(info, QColor(255, 255, 0));
    click("CMD_Reset_Leds");
    EXPECT_EQ(newFrames(), (Frames{"11/4/", "82/100/", "50/"}));
    EXPECT_TRUE(window->communicationText().endsWith("\r50/\r\rOK\r\nRE\r\n\r"))
        << show(window->communicationText());
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_EQ(show(backOf(info)), show(buttonFace()));
    EXPECT_EQ(show(backOf(control("CMD_SetPixel_5"))), show(buttonFace()));
    EXPECT_EQ(board->leds()[4], (Rgb{0, 0, 0}));

    // Without a port nothing at all: the pixel buttons show what was clicked.
    window->ResetConnection();
    clickPixel(6);
    const QString log = window->communicationText();
    click("CMD_Reset_Leds");
    EXPECT_EQ(window->communicationText(), log);
    EXPECT_NE(show(backOf(control("CMD_SetPixel_6"))), show(buttonFace()));
}

// The board in front of which it stands says `text` first to one frame; its own answer comes
// with the read after.
class AnswersFirst : public SerialPort {
public:
    AnswersFirst(SerialPort &board, std::string frame, std::string text)
        : m_board(board), m_frame(std::move(frame)), m_text(std::move(text))
    {
    }
    PortHandleType open(int comNumber, int &error) override { return m_board.open(comNumber, error); }
    int configure(PortHandleType h, std::uint32_t baud) override { return m_board.configure(h, baud); }
    int setReadTimeouts(PortHandleType h) override { return m_board.setReadTimeouts(h); }
    int write(PortHandleType h, const std::uint8_t *data, std::size_t size, std::size_t &written) override
    {
        if (std::string(reinterpret_cast<const char *>(data), size) == m_frame)
            m_pending = m_text;
        return m_board.write(h, data, size, written);
    }
    int read(PortHandleType h, std::uint8_t *buffer, std::size_t capacity, std::size_t &received) override
    {
        if (m_pending.empty())
            return m_board.read(h, buffer, capacity, received);
        received = std::min(capacity, m_pending.size());
        std::copy_n(m_pending.begin(), received, buffer);
        m_pending.clear();
        return 0;
    }
    // Its text has arrived as soon as the frame went: a read without waiting gets it too.
    int readQueued(PortHandleType h, std::uint8_t *buffer, std::size_t capacity,
                   std::size_t &received) override
    {
        if (m_pending.empty())
            return m_board.readQueued(h, buffer, capacity, received);
        received = std::min(capacity, m_pending.size());
        std::copy_n(m_pending.begin(), received, buffer);
        m_pending.erase(0, received);
        return 0;
    }
    void close(PortHandleType h) override { m_board.close(h); }
    int checkDevice(PortHandleType h) override { return m_board.checkDevice(h); }
    std::string deviceName(int comNumber) const override { return m_board.deviceName(comNumber); }

    // `text` has arrived and nobody has read it yet.
    void leaveUnread(std::string text) { m_pending = std::move(text); }

private:
    SerialPort &m_board;
    std::string m_frame, m_text, m_pending;
};

TEST_F(Effects, ResetLedsWaitsForItsREAndNotForAnAnswerItCannotHave)
{
    // A board that acknowledges the reset before it has finished: "OK" is not "RE", and no
    // answer to "50/" at all.
    AnswersFirst okFirst(port, "50/", "OK\r\n");
    inFront = &okFirst;
    // The window goes before the port it talks through, however the test ends.
    const auto closeFirst = qScopeGuard([this] { window.reset(); });
    connectBoard();
    clickPixel(5);
    auto *info = control<QLabel>("Label_Info");
    info->setText("Rainbow");
    setBackColor(info, QColor(255, 255, 0));

    click("CMD_Reset_Leds");

    // Read on after the "OK" within the frame's margin: the "RE" is the reset's.
    EXPECT_TRUE(window->communicationText().endsWith("\r50/\r\rOK\r\n\r\rRE\r\n\r"))
        << show(window->communicationText());
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_EQ(show(backOf(control("CMD_SetPixel_5"))), show(buttonFace()));
    EXPECT_EQ(status(), "Ready");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Effects, CycleCountShowsAtOnceAndARunKeepsTheCountItStartedWith)
{
    connectBoard();
    setCycles(2);
    EXPECT_EQ(text("Label_NumCycles"), "2");
    whileRunning = [this] { setCycles(5); };
    clickEffect(4);
    EXPECT_EQ(newFrames(), (Frames{"4/", "4/"}));
    EXPECT_EQ(text("Label_NumCycles"), "5");
}

TEST_F(Effects, AllAnimationsPlaysTheFirstNineEffectsEveryCycle)
{
    connectBoard();
    setCycles(2);
    rounds.clear();
    captions.clear();
    click("CMD_All_Animations");

    Frames expected;
    for (int cycle = 0; cycle < 2; ++cycle)
        for (int i = 0; i <= 8; ++i)
            expected.push_back(std::to_string(i) + "/");
    EXPECT_EQ(newFrames(), expected);
    EXPECT_EQ(roundsShown(), (QStringList{"1", "2", "-"}));
    const QStringList nine{"Bottom Top Red",     "Bottom Top Green", "Bottom Top Blue",
                           "TheaterChase White", "TheaterChase Red", "TheaterChase Blue",
                           "Rainbow",            "RainbowCycle",     "TheaterChaseRainbow"};
    EXPECT_EQ(captions, nine + nine);
    EXPECT_EQ(window->link().lastEffect(), 0) << "All Animations leaves LastEffect alone";
    EXPECT_EQ(show(foreColor(control("Label_Kop"))), show(kYellow));
    expectRunEnded();
}

TEST_F(Effects, BreakDuringAllAnimationsEndsAfterThatStepsAnswerWithAReset)
{
    connectBoard();
    setCycles(3);
    // While the fourth effect (TheaterChase White) plays.
    whileRunning = [this] {
        if (board->frames().back() == "3/" && control("CMD_Break")->isEnabled())
            click("CMD_Break");
    };
    click("CMD_All_Animations");

    // Silent for seconds, the board is asked who it is; playing still, it finishes, answers
    // "RE" first and then "AC", and gets the Break's reset without a word.
    EXPECT_EQ(newFrames(), (Frames{"0/", "1/", "2/", "3/", "90/", "50/"}));
    EXPECT_TRUE(boxes.empty());
    expectRunEnded();
    EXPECT_EQ(status(), "Ready");
}

TEST_F(Effects, BreakInAnEffectRunResetsAndEndsIt)
{
    connectBoard();
    setCycles(4);
    clock.at(clock.now() + 1.0 + duration(4) + 1.0, [this] { click("CMD_Break"); });
    clickEffect(4);
    EXPECT_EQ(newFrames(), (Frames{"4/", "4/", "90/", "50/"}));
    EXPECT_TRUE(boxes.empty());
    expectRunEnded();
}

// Break soon after the frame, before a few seconds of silence: the run waits for the answer
// and resets, exactly as before.
TEST_F(Effects, BreakSoonAfterTheFrameWaitsForTheAnswer)
{
    connectBoard();
    setCycles(4);
    control<QScrollBar>("HScroll_Wait")->setValue(400);  // delay 100: Rainbow is short
    markFrames();
    EXPECT_LT(BoardModel::effectDuration(6, 100, 16), RunBound::SilenceBeforeBreak);
    const double start = clock.now();
    clock.at(start + 0.5, [this] { click("CMD_Break"); });
    clickEffect(6);
    EXPECT_EQ(newFrames(), (Frames{"6/", "50/"}));
    EXPECT_TRUE(boxes.empty());
    expectRunEnded();
}

TEST_F(Effects, GetNumPixelsInTheMiddleTakesTheEffectsAnswerAndEndsItsPolling)
{
    connectBoard();
    // Clicked shortly before the effect ends: its read, a second later, brings "RE" first.
    clock.at(clock.now() + duration(6) - 0.2, [this] { click("CMD_GetNumPixels"); });
    clickEffect(6);

    EXPECT_EQ(newFrames(), (Frames{"6/", "91/"}));
    EXPECT_TRUE(window->communicationText().endsWith("\r91/\r\rRE\r\nNP16\r\n\r"))
        << show(window->communicationText());
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_EQ(status(), "Ready");
    expectRunEnded();
}

// All Animations clicked during an effect button's run follows it, as another effect's click does.
TEST_F(Effects, AllAnimationsClickedDuringAnEffectRunFollowsIt)
{
    connectBoard();
    bool nested = false;
    const double start = clock.now();
    whileRunning = [&, start] {
        if (!nested && clock.now() > start + 3.0) {
            nested = true;
            click("CMD_All_Animations");
        }
    };
    clickEffect(6);
    EXPECT_EQ(newFrames(), Frames{"6/"});
    whileRunning = nullptr;
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();  // where a click put off runs

    Frames expected{"6/"};
    for (int i = 0; i <= 8; ++i)
        expected.push_back(std::to_string(i) + "/");
    EXPECT_TRUE(nested);
    EXPECT_EQ(newFrames(), expected);
    expectRunEnded();
}

// A press of All Animations during its own run is dropped: a held key cannot pile runs up.
TEST_F(Effects, AllAnimationsDuringItsOwnRunIsDropped)
{
    connectBoard();
    int presses = 0;
    const double start = clock.now();
    whileRunning = [&, start] {
        if (presses < 5 && clock.now() > start + 3.0 + presses) {
            ++presses;
            click("CMD_All_Animations");
        }
    };
    click("CMD_All_Animations");

    Frames expected;
    for (int i = 0; i <= 8; ++i)
        expected.push_back(std::to_string(i) + "/");
    EXPECT_EQ(presses, 5);
    EXPECT_EQ(newFrames(), expected);
    expectRunEnded();
}

// Break is taken by the run going on, not by the one put off behind it.
TEST_F(Effects, BreakIsTakenByTheRunGoingOn)
{
    connectBoard();
    const double start = clock.now();
    int stage = 0;
    whileRunning = [&, start] {
        if (stage == 0 && clock.now() > start + 3.0) {
            stage = 1;
            click("CMD_All_Animations");
        } else if (stage == 1 && board->frames().size() > 0 && board->frames().back() == "1/") {
            stage = 2;
            click("CMD_Break");
        }
    };
    control<QScrollBar>("HScroll_NumCycles")->setValue(2);
    clickEffect(6);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();  // where a click put off runs

    // All Animations waits for the effect's two cycles; Break stops it after "1/".
    // The board, playing "1/" at the speed's long delay, has been silent three seconds: it is
    // asked who it is, answers once the effect is over, and gets the Break's reset.
    EXPECT_EQ(newFrames(), (Frames{"6/", "6/", "0/", "1/", "90/", "50/"}));
    EXPECT_TRUE(boxes.empty());
    expectRunEnded();
}

TEST_F(Effects, DisconnectOnAllAnimationsLastPassEndsTheRunWithoutAWordOrAnotherFrame)
{
    connectBoard();
    bool clicked = false;
    whileRunning = [&] {
        // The pass after an answer: Disconnect works there as anywhere.
        if (!clicked && board->frames().size() > 0 && board->frames().back() == "2/"
            && window->communicationText().endsWith("\r2/\r\rRE\r\n\r")) {
            clicked = true;
            click("CMD_Verbind");
        }
    };
    click("CMD_All_Animations");

    EXPECT_TRUE(clicked);
    EXPECT_EQ(newFrames(), (Frames{"0/", "1/", "2/"}));
    EXPECT_TRUE(window->communicationText().endsWith("\r2/\r\rRE\r\n\r"))
        << show(window->communicationText());
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(window->link().isConnected());
    EXPECT_EQ(status(), "Not connected");
    EXPECT_EQ(text("Label_Info"), "-");
    expectRunEnded();
}

TEST_F(Effects, ABoardLostInTheMiddleOfARunGivesOneMessageAndEndsIt)
{
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "All Animations" : "effect button");
        boxes.clear();
        window.reset();
        boards.clear();
        connectBoard();
        setCycles(3);
        clock.at(clock.now() + 2.5, [this] { port.loseDevice(); });
        all ? click("CMD_All_Animations") : clickEffect(7);

        expectLostOnce();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.startsWith("ReadFile failed")) << boxes[0].text.toStdString();
        EXPECT_EQ(newFrames(), Frames{all ? "0/" : "7/"});
        EXPECT_EQ(text("Label_Info"), "-") << "no answer will come to clear it";
        expectRunEnded();
    }
}

TEST_F(Effects, TheHangUpWatchEndsARunWhoseBoardWentAwayWithOneMessage)
{
    connectBoard();
    auto *watch = window->findChild<HangUpWatch *>();
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->isWatching());
    // A look while the board plays takes nothing: the run still gets its answer.
    clock.at(clock.now() + 1.5, [watch] { watch->check(); });
    clickEffect(6);
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_TRUE(boxes.empty());

    // The device goes in the middle of the next run, and the watch is first to see it.
    clock.at(clock.now() + 1.5, [this, watch] {
        port.loseDevice();
        watch->check();
        watch->check();  // a second look finds no port and says nothing
    });
    clickEffect(7);

    expectLostOnce();
    EXPECT_EQ(newFrames(), (Frames{"6/", "7/"}));
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_FALSE(watch->isWatching());
    expectRunEnded();
}

TEST_F(Effects, ClosingTheWindowDuringARunClosesThePortAndEnds)
{
    connectBoard();
    setCycles(3);
    clock.at(clock.now() + 2.0, [this] { window->close(); });
    clickEffect(7);

    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(newFrames(), Frames{"7/"}) << "nothing after the window closed";
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(port.staleHandleUses(), 0);
}

TEST_F(Effects, DisconnectStopsTheHangUpWatch)
{
    connectBoard();
    auto *watch = window->findChild<HangUpWatch *>();
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->isWatching());
    click("CMD_Verbind");
    EXPECT_FALSE(watch->isWatching());
}

// A board that plays far longer than the sketch's steps allow (or has restarted and stays
// silent) no longer keeps the window "Busy": the run gives up after the effect's time and a
// margin, says so once, asks the board who it is and, with no answer, lets the port go.
TEST_F(Effects, ABoardFarSlowerThanItsEffectIsGivenUpAndLetGo)
{
    BoardOptions slow;
    slow.timeScale = 20;  // the effect takes minutes
    connectBoard(slow);
    const double start = clock.now();
    const double allowed = effectAllowance(duration(3));
    bool checked = false;
    clock.at(start + allowed - 0.5, [&] {
        checked = true;
        EXPECT_EQ(status(), "Busy");
        EXPECT_EQ(text("Label_Round"), "1");
        EXPECT_TRUE(boxes.empty());
    });
    setCycles(2);
    clickEffect(3);

    EXPECT_TRUE(checked);
    EXPECT_GE(clock.now(), start + allowed);
    EXPECT_LT(clock.now(), start + allowed + 5);
    EXPECT_EQ(newFrames(), (Frames{"3/", "90/"}));
    // One message, once the board has been asked who it is.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("The board on Com 7 stopped answering: it did not finish "
                                         "\"TheaterChase White\": no \"RE\" came in"))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(boxes[0].text.contains("uploaded")) << boxes[0].text.toStdString();
    EXPECT_EQ(status(), "Not connected");
    EXPECT_EQ(text("Label_Info"), "-");
    expectRunEnded();
}

}  // namespace
}  // namespace stripmixer::test

namespace stripmixer::test {
namespace {

// Input nobody read before an effect's frame (a late "RE", the tail of an answer an adapter
// tore and held back past its read) is taken before the frame and belongs to the earlier
// exchange: the run still waits for its own "RE", and counts no lost step.
TEST_F(Effects, InputLeftFromBeforeTheFrameIsNoAnswerToTheEffect)
{
    for (const char *leftover : {"RE\r\n", "K\r\n"}) {
        SCOPED_TRACE(leftover);
        AnswersFirst line(port, {}, {});
        inFront = &line;
        connectBoard();
        // An exchange of its own first: what is left after "82/" is the next read's, by design.
        click("CMD_ShowColor");
        markFrames();
        line.leaveUnread(leftover);

        const double start = clock.now();
        clickEffect(6);
        EXPECT_GE(clock.now() - start, BoardModel::effectDuration(6, board->delay(), 16))
            << "the run ended before the board had played its effect";
        EXPECT_EQ(status(), "Ready");
        EXPECT_EQ(text("Label_Info"), "-");
        EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
        EXPECT_EQ(newFrames(), std::vector<std::string>{"6/"});
        window.reset();
        inFront = nullptr;
    }
}

}  // namespace
}  // namespace stripmixer::test
