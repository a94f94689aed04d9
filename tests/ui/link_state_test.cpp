// What the window does on the paths between exchanges: a pixel clicked while the board is busy,
// a board that stops answering, and a connection closed and opened again under a wait. Each
// runs on virtual time through the window.

#include "connected_window.h"

#include <QScopeGuard>
#include <QScrollBar>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>

namespace stripmixer::test {
namespace {

using Frames = std::vector<std::string>;

class LinkPaths : public ConnectedWindow {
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

    bool lit(int k) const
    {
        const QByteArray name = "CMD_SetPixel_" + QByteArray::number(k);
        return backOf(control(name.constData())) != backOf(control("CMD_GetNumPixels"));
    }
    bool boardGot(const std::string &frame) const
    {
        const Frames frames = newFrames();
        return std::find(frames.begin(), frames.end(), frame) != frames.end();
    }
    // Lets whatever the window put off until the board is free run, as the event loop would.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    std::function<void()> during;
};

// A pixel clicked while an effect plays: at rest its button is lit exactly when the board got
// its "11/".
TEST_F(LinkPaths, PixelDuringAnEffectShowsWhatTheBoardHas)
{
    connectBoard();
    bool clicked = false;
    during = [&] {
        if (clicked || !control("CMD_Break")->isEnabled())
            return;
        clicked = true;
        clickPixel(1);
    };

    click("CMD_Bottom_Top_6");
    settle();

    ASSERT_TRUE(clicked);
    EXPECT_EQ(lit(1), boardGot("11/0/"));
    EXPECT_EQ(status(), "Ready");
}

// The same 0.3 s into Get NumPixels' wait, which lets clicks run.
TEST_F(LinkPaths, PixelDuringGetNumPixelsShowsWhatTheBoardHas)
{
    connectBoard();
    clock.at(clock.now() + 0.3, [this] { clickPixel(3); });

    click("CMD_GetNumPixels");
    settle();

    EXPECT_EQ(lit(3), boardGot("11/2/"));
    EXPECT_EQ(status(), "Ready");
}

// A board that stops answering after the handshake (a hung sketch): the unanswered frame is
// named once, the board is asked who it is, and the window ends "Not connected", not "Busy".
TEST_F(LinkPaths, SilentBoardLeavesBusy)
{
    connectBoard();
    port.setFaults({.latency = 1e6});  // nothing it says arrives any more
    const double sent = clock.now();
    QString shownUnderTheMessage;
    onMessageBox = [&] { shownUnderTheMessage = status(); };

    click("CMD_Reset_Leds");
    settle();
    EXPECT_EQ(shownUnderTheMessage, "Not connected");

    EXPECT_LT(clock.now() - sent, 8.0);
    EXPECT_NE(status(), "Busy");
    EXPECT_EQ(status(), "Not connected");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Com 7")));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("\"50/\"")));
    EXPECT_EQ(port.staleHandleUses(), 0);
}

// Disconnect clicked while a silent board is awaited is honoured there and then.
TEST_F(LinkPaths, DisconnectWhileASilentBoardIsAwaited)
{
    connectBoard();
    port.setFaults({.latency = 1e6});
    clock.at(clock.now() + 0.5, [this] { click("CMD_Verbind"); });

    click("CMD_GetNumPixels");
    settle();

    EXPECT_FALSE(window->link().isConnected());
    EXPECT_EQ(status(), "Not connected");
    EXPECT_EQ(control<QPushButton>("CMD_Verbind")->property("tag").toString(), "Connect");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(port.staleHandleUses(), 0);
}

// The port goes while an effect plays, the device lost or Disconnect clicked: from then on the
// window shows no effect, round or Break, also under the lost device's message.
TEST_F(LinkPaths, AnEffectLeavesTheScreenWithItsPort)
{
    for (const bool lost : {true, false}) {
        SCOPED_TRACE(lost ? "device lost" : "Disconnect");
        window.reset();
        boards.clear();
        boxes.clear();
        connectBoard();
        struct Shown {
            std::string effect, round;
            bool breakEnabled;
        };
        std::optional<Shown> shown;
        const auto look = [&] {
            shown = Shown{text("Label_Info").toStdString(), text("Label_Round").toStdString(),
                          control("CMD_Break")->isEnabled()};
        };
        onMessageBox = look;
        bool gone = false;
        // Both hooks hold this round's locals: gone with them, whichever way the round ends.
        const auto unhook = qScopeGuard([this] {
            onMessageBox = nullptr;
            during = nullptr;
        });
        during = [&] {
            if (gone || !control("CMD_Break")->isEnabled())
                return;
            gone = true;
            if (lost) {
                port.loseDevice();
                return;
            }
            click("CMD_Verbind");
            look();
        };

        click("CMD_Bottom_Top_6");
        settle();

        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->effect, "-");
        EXPECT_EQ(shown->round, "-");
        EXPECT_FALSE(shown->breakEnabled);
        EXPECT_EQ(boxes.size(), lost ? 1u : 0u);
        EXPECT_EQ(status(), "Not connected");
    }
}

// Disconnect and Connect inside Get NumPixels' wait inside a 3-cycle run: the old run sends
// nothing more on the new connection.
TEST_F(LinkPaths, ReconnectInsideANestedWaitEndsTheOldRun)
{
    connectBoard();
    control<QScrollBar>("HScroll_NumCycles")->setValue(3);
    bool asked = false, reconnected = false;
    std::size_t afterHandshake = 0;
    during = [&] {
        if (!asked && control("CMD_Break")->isEnabled()) {
            asked = true;
            click("CMD_GetNumPixels");
        } else if (asked && !reconnected && board->frames().back() == "91/") {
            reconnected = true;
            click("CMD_Verbind");  // Disconnect
            click("CMD_Verbind");  // Connect
            afterHandshake = board->frames().size();
        }
    };

    click("CMD_Bottom_Top_6");
    settle();

    ASSERT_TRUE(reconnected);
    const Frames all = board->frames();
    const Frames after(all.begin() + std::ptrdiff_t(afterHandshake), all.end());
    EXPECT_EQ(after, Frames{}) << "the old run went on on the new connection";
    EXPECT_TRUE(window->link().isConnected());
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(port.staleHandleUses(), 0);
}

// The port refuses one write (an adapter's write time-out) and stays open; or the frame goes
// out and is lost on the way, so the board never answers it.
class RefusesAWrite : public SerialPort {
public:
    enum class How { Fails, Lost };
    RefusesAWrite(SerialPort &port, std::string frame, How how = How::Fails)
        : m_port(port), m_frame(std::move(frame)), m_how(how)
    {
    }
    PortHandleType open(int comNumber, int &error) override { return m_port.open(comNumber, error); }
    int configure(PortHandleType h, std::uint32_t baud) override { return m_port.configure(h, baud); }
    int setReadTimeouts(PortHandleType h) override { return m_port.setReadTimeouts(h); }
    int write(PortHandleType h, const std::uint8_t *data, std::size_t size, std::size_t &written) override
    {
        if (m_armed && !m_refused && std::string(reinterpret_cast<const char *>(data), size) == m_frame) {
            m_refused = true;
            written = m_how == How::Lost ? size : 0;
            return m_how == How::Lost ? 0 : ETIMEDOUT;
        }
        return m_port.write(h, data, size, written);
    }
    int read(PortHandleType h, std::uint8_t *buffer, std::size_t capacity, std::size_t &received) override
    {
        return m_port.read(h, buffer, capacity, received);
    }
    int readQueued(PortHandleType h, std::uint8_t *buffer, std::size_t capacity,
                   std::size_t &received) override
    {
        return m_port.readQueued(h, buffer, capacity, received);
    }
    void close(PortHandleType h) override { m_port.close(h); }
    int checkDevice(PortHandleType h) override { return m_port.checkDevice(h); }
    std::string deviceName(int comNumber) const override { return m_port.deviceName(comNumber); }
    // Only from now on: the handshake's own "91/" goes through.
    void arm() { m_armed = true; }
    void disarm() { m_armed = false; }

private:
    SerialPort &m_port;
    std::string m_frame;
    bool m_armed = true;
    How m_how;
    bool m_refused = false;
};

// A colour component whose write failed is not recorded as sent: the next Show color sends it.
TEST_F(LinkPaths, AFailedWriteRecordsNothingAsSent)
{
    RefusesAWrite refusing(port, "21/155/");
    inFront = &refusing;
    // The window closes its port through this one: it goes first.
    const auto windowFirst = qScopeGuard([this] { window.reset(); });
    connectBoard();
    control<QScrollBar>("VScroll_Green")->setValue(100);

    click("CMD_ShowColor");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "WriteFile failed, the error code is  " + QString::number(ETIMEDOUT));
    EXPECT_EQ(newFrames(), Frames{}) << "the frame never reached the board";
    EXPECT_EQ(window->link().boardRecord().green, 50);
    EXPECT_TRUE(window->link().isConnected());
    EXPECT_EQ(status(), "Ready");

    click("CMD_ShowColor");
    EXPECT_EQ(newFrames(), (Frames{"21/155/", "10/"}));
    EXPECT_EQ(board->leds()[0], (Rgb{50, 155, 50}));
}

// An answer later than its wait, but within the margin, is the frame's answer: no message.
TEST_F(LinkPaths, ALateAnswerIsStillTheAnswer)
{
    connectBoard();
    port.setFaults({.latency = 0.6});
    click("CMD_Reset_Leds");  // waits 1 s: answered in time
    control<QScrollBar>("HScroll_Wait")->setValue(100);  // waits 1 s
    clickPixel(1);  // waits 0.1 s for each frame: each answer comes 0.5 s late
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    EXPECT_EQ(newFrames(), (Frames{"50/", "80/400/", "11/0/"}));
    EXPECT_EQ(status(), "Ready");
}

// A board silent for one frame that answers when asked who it is: one message, the window's
// state sent again, "Ready".
TEST_F(LinkPaths, ABoardThatAnswersAgainIsRestored)
{
    RefusesAWrite losing(port, "91/", RefusesAWrite::How::Lost);
    losing.disarm();
    inFront = &losing;
    const auto windowFirst = qScopeGuard([this] { window.reset(); });
    connectBoard();
    losing.arm();
    QString shownUnderTheMessage;
    onMessageBox = [&] { shownUnderTheMessage = status(); };

    click("CMD_GetNumPixels");
    settle();
    EXPECT_EQ(shownUnderTheMessage, "Ready") << "the message waits until the board is back";

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(
        "The board on Com 7 did not answer \"91/\" within 2 s. Asked who it is, it answered"))
        << boxes[0].text.toStdString();
    const Frames frames = newFrames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0], "90/") << "\"91/\" never reached it";
    EXPECT_EQ(frames[1], "91/");
    EXPECT_EQ(frames.back(), "82/150/");
    EXPECT_TRUE(window->link().isConnected());
    EXPECT_EQ(status(), "Ready");
}

}  // namespace
}  // namespace stripmixer::test
