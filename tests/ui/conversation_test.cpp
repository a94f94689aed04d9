// Every answer is taken by the frame that awaits it, whatever else shares its read: an answer
// no awaited frame can have answers nothing, a nested click cannot take a run's "RE", and a
// board that stops answering is asked who it is before the user is told, once.

#include "connected_window.h"
#include "design.h"

#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>

#include <algorithm>

namespace stripmixer::test {
namespace {

using windowtest::show;
using Frames = std::vector<std::string>;

const Frames kFramesOfARestore{"90/", "91/", "20/50/", "21/50/", "22/50/", "50/", "80/450/", "82/150/"};

// In front of the board: its answer to one frame arrives with one letter changed, once, the
// way a noisy line garbles it.
class GarblesOnce : public SerialPort {
public:
    GarblesOnce(SerialPort &board, std::string frame) : m_board(board), m_frame(std::move(frame)) {}
    PortHandleType open(int comNumber, int &error) override { return m_board.open(comNumber, error); }
    int configure(PortHandleType h, std::uint32_t baud) override { return m_board.configure(h, baud); }
    int setReadTimeouts(PortHandleType h) override { return m_board.setReadTimeouts(h); }
    int write(PortHandleType h, const std::uint8_t *data, std::size_t size, std::size_t &written) override
    {
        if (!m_done && std::string(reinterpret_cast<const char *>(data), size) == m_frame)
            m_armed = m_done = true;
        return m_board.write(h, data, size, written);
    }
    int read(PortHandleType h, std::uint8_t *buffer, std::size_t capacity, std::size_t &received) override
    {
        const int error = m_board.read(h, buffer, capacity, received);
        garble(buffer, received);
        return error;
    }
    int readQueued(PortHandleType h, std::uint8_t *buffer, std::size_t capacity,
                   std::size_t &received) override
    {
        const int error = m_board.readQueued(h, buffer, capacity, received);
        garble(buffer, received);
        return error;
    }
    void close(PortHandleType h) override { m_board.close(h); }
    int checkDevice(PortHandleType h) override { return m_board.checkDevice(h); }
    std::string deviceName(int comNumber) const override { return m_board.deviceName(comNumber); }

private:
    // "OK" becomes "OJ": the lowest bit of its second letter flipped.
    void garble(std::uint8_t *buffer, std::size_t received)
    {
        if (!m_armed || received < 2)
            return;
        buffer[1] ^= 1;
        m_armed = false;
    }
    SerialPort &m_board;
    std::string m_frame;
    bool m_armed = false;
    bool m_done = false;
};

class ConversationWindow : public ConnectedWindow {
protected:
    void SetUp() override
    {
        ConnectedWindow::SetUp();
        clock.setEventHook([this] {
            QCoreApplication::processEvents();
            if (during)
                during();
        });
    }
    void clickEffect(int index)
    {
        const QByteArray name = "CMD_Bottom_Top_" + QByteArray::number(index);
        click(name.constData());
    }
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    std::string boxTexts() const
    {
        std::string all;
        for (const RecordedBox &box : boxes)
            all += box.text.toStdString() + " | ";
        return all;
    }
    std::function<void()> during;
};

// All Animations clicked while an effect plays waits for the run, as an effect button's click
// does: each of its steps then ends on its own "RE", and "Ready" means the board is idle.
TEST_F(ConversationWindow, AllAnimationsClickedDuringARunIsCarriedOutAfterIt)
{
    connectBoard();
    bool clicked = false;
    Frames sentByTheRun;
    during = [&] {
        if (clicked || !control("CMD_Break")->isEnabled())
            return;
        clicked = true;
        click("CMD_All_Animations");
        sentByTheRun = newFrames();
    };
    const std::size_t startedAt = board->transcript().size();
    clickEffect(6);
    settle();

    ASSERT_TRUE(clicked);
    EXPECT_EQ(sentByTheRun, Frames{"6/"}) << "nothing nested in the run";
    EXPECT_EQ(newFrames(), (Frames{"6/", "0/", "1/", "2/", "3/", "4/", "5/", "6/", "7/", "8/"}));
    // Each step went out after the board's "RE" to the one before.
    const auto &transcript = board->transcript();
    bool first = true;
    for (std::size_t i = startedAt; i < transcript.size(); ++i) {
        const TranscriptEntry &e = transcript[i];
        if (!e.fromHost || e.text.size() > 2)
            continue;
        if (!first) {
            EXPECT_EQ(transcript[i - 1].text, "RE") << "\"" << e.text << "\" sent while the board still played";
        }
        first = false;
    }
    EXPECT_EQ(status(), "Ready");
    board->advance(clock.now());
    EXPECT_FALSE(board->effectRunning()) << "\"Ready\" while the board still plays";
    EXPECT_TRUE(boxes.empty()) << boxTexts();

    markFrames();
    click("CMD_Reset_Leds");
    EXPECT_EQ(newFrames(), Frames{"50/"});
    EXPECT_TRUE(boxes.empty()) << boxTexts();
    EXPECT_EQ(status(), "Ready");
}

// After "82/" to a board that answers it, a refused pixel is not shown lit: the pixel's own
// answer is "ER", whatever came first in the read.
TEST_F(ConversationWindow, ARefusedPixelAfterAnsweredBrightnessStaysDark)
{
    BoardOptions options;
    options.answerBrightness = true;
    options.numPixels = 8;
    connectBoard(options);
    control<QScrollBar>("HScroll_Brightness")->setValue(100);
    clickPixel(10);
    EXPECT_EQ(newFrames(), (Frames{"82/100/", "11/9/"}));
    // Both brightness frames were answered, and their "OK"s wait for this read.
    EXPECT_TRUE(window->communicationText().endsWith("\r11/9/\r\rOK\r\nOK\r\nER\r\n\r"))
        << show(window->communicationText());
    EXPECT_EQ(show(backOf(control("CMD_SetPixel_10"))), show(buttonFace())) << "shown lit";

    // A pixel the board has lights.
    clickPixel(3);
    EXPECT_NE(show(backOf(control("CMD_SetPixel_3"))), show(buttonFace()));
    EXPECT_EQ(status(), "Ready");
}

// The "OK" to "82/" left in the queue is read while the next effect plays: it is the
// brightness's, not an answer that answers nothing, and the run goes on to its "RE".
TEST_F(ConversationWindow, AnAnsweredBrightnessBeforeAnEffectIsNoLostStep)
{
    BoardOptions options;
    options.answerBrightness = true;
    connectBoard(options);
    control<QScrollBar>("HScroll_Brightness")->setValue(100);
    clickEffect(6);
    EXPECT_EQ(newFrames(), (Frames{"82/100/", "6/"}));
    EXPECT_TRUE(boxes.empty()) << boxTexts();
    EXPECT_EQ(status(), "Ready");
}

// A garbled "OK" is no answer: the colour is not the board's until it has answered for it, so
// Show color goes no further, the board is asked who it is, and the component goes out again.
TEST_F(ConversationWindow, AGarbledAnswerIsNoAnswer)
{
    GarblesOnce garbled(port, "20/255/");
    inFront = &garbled;
    const auto closeFirst = qScopeGuard([this] { window.reset(); });
    connectBoard();
    control<QScrollBar>("VScroll_Red")->setValue(0);
    QString statusUnderTheBox;
    onMessageBox = [&] { statusUnderTheBox = status(); };
    click("CMD_ShowColor");

    Frames expected{"20/255/"};
    expected.insert(expected.end(), {"90/", "91/", "20/255/", "21/50/", "22/50/", "50/", "80/450/", "82/150/"});
    EXPECT_EQ(newFrames(), expected) << "\"10/\" went out on a garbled answer";
    EXPECT_TRUE(window->communicationText().contains("\r20/255/\r\rOJ\r\n\r"))
        << show(window->communicationText());
    ASSERT_EQ(boxes.size(), 1u) << boxTexts();
    EXPECT_TRUE(boxes[0].text.contains("\"OJ\"")) << boxTexts();
    EXPECT_TRUE(boxes[0].text.contains("\"20/255/\"")) << boxTexts();
    EXPECT_EQ(statusUnderTheBox, "Ready");
    EXPECT_EQ(window->link().boardRecord().red, 255) << "taken from the restore's own answer";

    markFrames();
    click("CMD_ShowColor");
    EXPECT_EQ(newFrames(), Frames{"10/"});
    board->advance(clock.now() + 0.01);
    EXPECT_EQ(board->color(), (Rgb{255, 50, 50}));
}

// A garbled "RE" ends the step at once, as an answer that answers nothing: the board is asked
// who it is, brought back, and the user told once.
TEST_F(ConversationWindow, AGarbledREEndsTheStepAndBringsTheBoardBack)
{
    GarblesOnce garbled(port, "6/");
    inFront = &garbled;
    const auto closeFirst = qScopeGuard([this] { window.reset(); });
    connectBoard();
    clickEffect(6);

    ASSERT_EQ(boxes.size(), 1u) << boxTexts();
    EXPECT_TRUE(boxes[0].text.startsWith("The board on Com 7 answered \"RD\" instead of finishing \"Rainbow\""))
        << boxTexts();
    Frames expected{"6/"};
    expected.insert(expected.end(), kFramesOfARestore.begin(), kFramesOfARestore.end());
    EXPECT_EQ(newFrames(), expected);
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(text("Label_Info"), "-");
}

// The link's record of the board changes only by answers: a garbled one leaves it as it was.
TEST_F(ConversationWindow, TheRecordKeepsWhatTheBoardAnswered)
{
    GarblesOnce garbled(port, "21/0/");
    inFront = &garbled;
    const auto closeFirst = qScopeGuard([this] { window.reset(); });
    connectBoard();
    const BoardRecord &record = window->link().boardRecord();
    EXPECT_EQ(record.red, 50);
    EXPECT_EQ(record.numPixels, 16);
    EXPECT_EQ(record.delay, 450);
    EXPECT_EQ(record.brightness, 150);

    int greenUnderTheMessage = -1;
    onMessageBox = [&] { greenUnderTheMessage = record.green; };
    control<QScrollBar>("VScroll_Green")->setValue(255);  // value 0
    EXPECT_EQ(record.green, 50) << "a bar moved sends nothing";
    click("CMD_ShowColor");
    EXPECT_EQ(boxes.size(), 1u) << boxTexts();
    EXPECT_EQ(newFrames(), (Frames{"21/0/", "90/", "91/", "20/50/", "21/0/", "22/50/", "50/", "80/450/", "82/150/"}));
    // Asked who it is before this message, the board took the window's colour from the restore.
    EXPECT_EQ(greenUnderTheMessage, 0);
    EXPECT_EQ(record.green, 0);
}

// A board that answered until now and then stops: one message that says so, naming the frame
// or effect and the port, given once the board has been asked who it is; the port is let go.
struct StopsCase {
    const char *name;
    const char *click;
    const char *named;
    double breakAfter = 0;  // Break clicked this long after the click; 0: none
};

class StopsAnswering : public ConversationWindow, public ::testing::WithParamInterface<StopsCase> {};

TEST_P(StopsAnswering, OneMessageAfterTheBoardWasAskedWhoItIs)
{
    const StopsCase &c = GetParam();
    port.setFaults({.lockUpAt = static_cast<int>(kFramesOfARestore.size()) + 1});
    connectBoard();
    control<QScrollBar>("VScroll_Red")->setValue(0);
    // What the window had sent when the message showed (a board locked up takes nothing more).
    QString sentBeforeTheBox;
    QString underTheBox;
    onMessageBox = [&] {
        sentBeforeTheBox = window->communicationText();
        underTheBox = status();
    };
    if (c.breakAfter > 0)
        clock.at(clock.now() + c.breakAfter, [this] { click("CMD_Break"); });
    click(c.click);

    ASSERT_EQ(boxes.size(), 1u) << boxTexts();
    const QString &text = boxes[0].text;
    EXPECT_TRUE(text.contains("stopped answering")) << boxTexts();
    EXPECT_TRUE(text.contains("Com 7")) << boxTexts();
    EXPECT_TRUE(text.contains(c.named)) << boxTexts();
    EXPECT_FALSE(text.contains("uploaded")) << "it answered until now: " << boxTexts();
    EXPECT_TRUE(sentBeforeTheBox.endsWith("\r90/\r")) << "asked who it is only after the message";
    EXPECT_EQ(underTheBox, "Not connected");
    EXPECT_FALSE(window->link().isConnected());
    EXPECT_EQ(status(), "Not connected");
}

INSTANTIATE_TEST_SUITE_P(
    Boards, StopsAnswering,
    ::testing::Values(StopsCase{"OnAnExchange", "CMD_ShowColor", "\"20/255/\""},
                      StopsCase{"DuringAnEffect", "CMD_Bottom_Top_6", "\"Rainbow\""},
                      StopsCase{"DuringAnEffectBrokenOff", "CMD_Bottom_Top_6", "\"Rainbow\"", 4.0},
                      StopsCase{"DuringAllAnimations", "CMD_All_Animations", "\"Bottom Top Red\""}),
    [](const auto &info) { return std::string(info.param.name); });

// A run that ends because the port went leaves the title in the colour it has without a run.
struct TitleCase {
    const char *name;
    bool disconnect;  // else the board locks up
};

class TitleAfterARun : public ConversationWindow, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleAfterARun, TakesBackTheEffectsColour)
{
    const TitleCase &c = GetParam();
    if (!c.disconnect)
        port.setFaults({.lockUpAt = static_cast<int>(kFramesOfARestore.size()) + 2});
    connectBoard();
    const std::string plain = show(foreColor(control("Label_Kop")));
    if (c.disconnect)
        clock.at(clock.now() + 2.0, [this] { click("CMD_Verbind"); });
    control<QScrollBar>("HScroll_NumCycles")->setValue(2);
    clickEffect(1);  // "1/", then "50/" and "1/": the board locks up on the second round's "50/"
    EXPECT_FALSE(window->link().isConnected());
    EXPECT_EQ(show(foreColor(control("Label_Kop"))), plain);

    // A run that ends as runs do keeps the effect's colour.
    boxes.clear();
    click("CMD_Verbind");
    window->Timer_CheckInterface_Timer();
    clickEffect(1);
    EXPECT_EQ(show(foreColor(control("Label_Kop"))), show(QColor(128, 255, 128)));
}

INSTANTIATE_TEST_SUITE_P(Ends, TitleAfterARun,
                         ::testing::Values(TitleCase{"Disconnect", true}, TitleCase{"LostBoard", false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stripmixer::test
