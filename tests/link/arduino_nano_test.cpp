// The link's primitives: probing, sending one frame, reading one answer, and losing the device.

#include "arduino_nano.h"
#include "fake_host.h"
#include "pty.h"
#include "serial_port_posix.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace stripmixer {
namespace {

using test::FakeHost;

// A port that plays back scripted reads and records every call.
class ScriptedPort : public SerialPort {
public:
    // One scripted read. Its error is returned even when bytes are delivered, so a single read can
    // bring bytes and fail at once.
    struct Read {
        int error = 0;
        std::string bytes;
    };

    // The handle that a successful open() returns. connect() gives it to the link directly, so the
    // link never calls open() for it.
    static constexpr PortHandleType kHandle = 42;

    int openError = 0;  // what open() fails with; 0: it succeeds
    int writeError = 0;
    // Each read() call pops one entry, so one entry is one read's result however much it holds.
    std::deque<Read> reads;  // an empty queue reads nothing

    // Holds the bytes of every write that succeeded. A refused or failed frame never shows up
    // here.
    std::string written;
    // Tests snapshot these counters and compare them later, to prove that nothing touched the port
    // after a loss.
    int opens = 0, writes = 0, readCalls = 0, closes = 0;

    PortHandleType open(int, int &error) override
    {
        // Counted before the error check, so failed opens are counted too.
        ++opens;
        error = openError;
        return openError ? kNoPort : kHandle;
    }
    int configure(PortHandleType, std::uint32_t) override { return 0; }
    int setReadTimeouts(PortHandleType) override { return 0; }
    int write(PortHandleType, const std::uint8_t *data, std::size_t size,
              std::size_t &count) override
    {
        ++writes;
        // Reset before the error return, so a failed write always reports zero bytes written.
        count = 0;
        if (writeError)
            return writeError;
        written.append(reinterpret_cast<const char *>(data), size);
        count = size;
        return 0;
    }
    int read(PortHandleType, std::uint8_t *buffer, std::size_t capacity,
             std::size_t &received) override
    {
        ++readCalls;
        received = 0;
        if (reads.empty())
            return 0;
        Read next = reads.front();
        reads.pop_front();
        // Bytes past the caller's capacity are dropped, not kept for the next read.
        received = std::min(capacity, next.bytes.size());
        std::copy_n(next.bytes.begin(), received, buffer);
        return next.error;
    }
    // Scripted reads are what comes later: nothing is queued before a frame.
    int readQueued(PortHandleType, std::uint8_t *, std::size_t, std::size_t &received) override
    {
        received = 0;
        return 0;
    }
    void close(PortHandleType) override { ++closes; }
    int checkDevice(PortHandleType) override { return 0; }
    std::string deviceName(int) const override { return "scripted"; }
};

// nano is declared last, so the port, clock and host it refers to are built before it and
// destroyed after it.
class ArduinoNanoTest : public ::testing::Test {
protected:
    // Adopts the handle without calling port.open(), so opens stays at zero in the tests that
    // connect.
    void connect() { nano.adoptPort(ScriptedPort::kHandle); }

    ScriptedPort port;
    VirtualClock clock;
    FakeHost host;
    ArduinoNano nano{port, clock, host};
};

TEST(FailureMessage, PutsTwoBlanksBeforeTheNumber)
{
    // Each message has two blanks between "is" and the code, for 0 and for four-digit codes alike.
    EXPECT_EQ(failureMessage("WriteFile", 5), "WriteFile failed, the error code is  5");
    EXPECT_EQ(failureMessage("ReadFile", 0), "ReadFile failed, the error code is  0");
    EXPECT_EQ(failureMessage("CreateFile", 1167), "CreateFile failed, the error code is  1167");
}

TEST_F(ArduinoNanoTest, StartsDisconnectedAndEmpty)
{
    EXPECT_EQ(nano.portHandle(), kNoPort);
    EXPECT_FALSE(nano.isConnected());
    EXPECT_EQ(nano.portNumber(), 0);
    EXPECT_EQ(nano.commandText(), "");
    EXPECT_EQ(nano.answerText(), "");
    EXPECT_EQ(nano.interfaceFound(), 0);
    EXPECT_FALSE(nano.breakRequested());
}

TEST_F(ArduinoNanoTest, PortExistsOpensAndClosesWithoutTouchingTheLink)
{
    EXPECT_TRUE(nano.PortExists(7));
    EXPECT_EQ(port.opens, 1);
    EXPECT_EQ(port.closes, 1);
    EXPECT_EQ(nano.portHandle(), kNoPort);

    // Failed opens add no close: closes stays at 1 from the successful probe, and the user sees no
    // message.
    for (const int error : {ENOENT, EBUSY, EACCES}) {
        port.openError = error;
        EXPECT_FALSE(nano.PortExists(7)) << error;
    }
    EXPECT_EQ(port.closes, 1);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ArduinoNanoTest, SendWithoutAPortLogsButWritesNothing)
{
    // Without a port the frame is still recorded and logged between carriage returns, but nothing
    // is written and false is returned.
    EXPECT_FALSE(nano.SendCommand("91/"));
    EXPECT_EQ(nano.commandText(), "91/");
    EXPECT_EQ(nano.state(), LinkState::Closed);
    EXPECT_EQ(host.log, "\r91/\r");
    EXPECT_EQ(port.writes, 0);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ArduinoNanoTest, ReadWithoutAPortDoesNothing)
{
    // The status is set first, so the test can show that a read without a port leaves it as it
    // was.
    host.SetStatus(2);
    nano.ReadAnswer();
    EXPECT_EQ(port.readCalls, 0);
    EXPECT_EQ(host.status, 2);
    EXPECT_EQ(host.log, "");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ArduinoNanoTest, AnExchangeIsLoggedExactlyAndEndsReady)
{
    connect();
    EXPECT_TRUE(nano.SendCommand("91/"));
    EXPECT_EQ(port.written, "91/");

    // Nothing yet: no trace in the log.
    nano.ReadAnswer();
    // A read that brings nothing adds nothing to the log, not even the surrounding carriage
    // returns.
    EXPECT_EQ(host.log, "\r91/\r");
    EXPECT_EQ(nano.answerText(), "");

    port.reads.push_back({0, "NP16\r\n"});
    nano.ReadAnswer();
    EXPECT_EQ(nano.answerText(), "NP16\r\n");
    // The answer is logged between carriage returns like the frame. "NP16" sets the pixel label to
    // "16".
    EXPECT_EQ(host.log, "\r91/\r" "\r" "NP16\r\n" "\r");
    EXPECT_EQ(host.numPixels, "16");
    EXPECT_EQ(nano.state(), LinkState::Ready);
    EXPECT_TRUE(host.messages.empty());
}

// The status is the link's state: "Busy" from the frame to its answer, "Ready" after.
TEST_F(ArduinoNanoTest, TheStatusFollowsTheStateThroughAnExchange)
{
    connect();
    std::vector<int> shownDuringWaits;
    // Records the host status at every clock wait. Exactly one wait, seen as Busy (2), means the
    // status changes only around the frame's wait.
    clock.setCallObserver([&](VirtualClock::Call, double) { shownDuringWaits.push_back(host.status); });
    port.reads.push_back({0, "NP16\r\n"});
    EXPECT_TRUE(nano.exchange("91/", Wait::NumPixels));
    EXPECT_EQ(shownDuringWaits, std::vector<int>{2});
    EXPECT_EQ(host.status, 1);
    EXPECT_EQ(nano.state(), LinkState::Ready);
}

// A sketch that keeps printing its signature fills a read with lines: the user is told once,
// not once a line.
TEST_F(ArduinoNanoTest, AReadFullOfAnotherSketchsSignatureGivesOneMessage)
{
    connect();
    nano.SendCommand("90/");
    // Three copies of the signature arrive in one read but must give a single message.
    port.reads.push_back({0, "TM1638\r\nTM1638\r\nTM1638\r\n"});
    nano.ReadAnswer();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("TM1638 staat in de Arduino."), std::string::npos);
}

TEST_F(ArduinoNanoTest, AnswerBytesBecomeCharactersOneToOne)
{
    connect();
    // Built with an explicit length, so the embedded NUL and the high bytes stay in the string.
    const std::string bytes("A\x00\xff\x80Z", 5);
    port.reads.push_back({0, bytes});
    nano.ReadAnswer();
    ASSERT_EQ(nano.answerText().size(), 5u);
    EXPECT_EQ(nano.answerText(), bytes);
    EXPECT_EQ(host.log, "\r" + bytes + "\r");
}

TEST_F(ArduinoNanoTest, FramesUpToTheBufferAreSentLongerOnesAreRefused)
{
    connect();
    // Ten bytes is the largest frame accepted. The eleven-byte frame below is logged and reported,
    // but never written.
    nano.SendCommand("92/12.555/");  // 10 bytes: just fits
    EXPECT_EQ(port.written, "92/12.555/");
    EXPECT_TRUE(host.messages.empty());

    EXPECT_FALSE(nano.SendCommand("92/12.5555/"));
    EXPECT_EQ(port.written, "92/12.555/");
    EXPECT_EQ(port.writes, 1);
    EXPECT_EQ(host.log, "\r92/12.555/\r\r92/12.5555/\r");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "The command 92/12.5555/ is too long to send.");
    EXPECT_TRUE(nano.isConnected());
}

TEST_F(ArduinoNanoTest, AFailedWriteIsReportedAndThePortKept)
{
    connect();
    // A timeout is reported but keeps the port. EIO in DeviceGoneTest counts as the device lost.
    port.writeError = ETIMEDOUT;
    EXPECT_FALSE(nano.SendCommand("50/"));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, failureMessage("WriteFile", ETIMEDOUT));
    EXPECT_EQ(host.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(host.messages[0].title, "");
    EXPECT_EQ(nano.state(), LinkState::Ready);
    EXPECT_TRUE(nano.isConnected());
    EXPECT_EQ(host.connectionsLost, 0);
}

// name becomes the instance suffix, and duringWrite chooses whether EIO comes from the write or
// from the read.
struct GoneCase {
    const char *name;
    bool duringWrite;
};

class DeviceGoneTest : public ArduinoNanoTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(DeviceGoneTest, ReportsOnceLetsGoAndNeverTouchesThePortAgain)
{
    connect();
    if (GetParam().duringWrite) {
        port.writeError = EIO;
        nano.SendCommand("50/");
    } else {
        // A read that fails with EIO and brings no bytes.
        port.reads.push_back({EIO, ""});
        nano.SendCommand("50/");
        nano.ReadAnswer();
    }

    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              failureMessage(GetParam().duringWrite ? "WriteFile" : "ReadFile", EIO));
    EXPECT_EQ(host.connectionsLost, 1);
    EXPECT_EQ(nano.portHandle(), kNoPort);
    EXPECT_EQ(port.closes, 1);
    EXPECT_EQ(host.status, 0);

    // An effect loop that keeps polling, and later sends, stays quiet.
    const int writes = port.writes, reads = port.readCalls;
    for (int i = 0; i < 5; ++i)
        nano.ReadAnswer();
    nano.SendCommand("82/150/");
    nano.CloseConnection();
    EXPECT_EQ(port.writes, writes);
    EXPECT_EQ(port.readCalls, reads);
    EXPECT_EQ(port.closes, 1);
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.connectionsLost, 1);
}

// The instances are named Read and Write after GoneCase::name.
INSTANTIATE_TEST_SUITE_P(Link, DeviceGoneTest,
                         ::testing::Values(GoneCase{"Read", false}, GoneCase{"Write", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ArduinoNanoTest, CloseConnectionClosesOnce)
{
    connect();
    nano.CloseConnection();
    // The second close finds no port and does not call close() again.
    nano.CloseConnection();
    EXPECT_EQ(port.closes, 1);
    EXPECT_EQ(nano.portHandle(), kNoPort);
}

// The same primitives over the real port code and a real pseudo-terminal.
class ArduinoNanoOverPtyTest : public ::testing::Test {
protected:
    // Makes COM entry 5 a link to the pty slave, so PosixSerialPort resolves port 5 to it. Entry 6
    // has no link.
    void SetUp() override
    {
        ASSERT_TRUE(pty.isOpen());
        ASSERT_TRUE(dir.link(5, pty.slavePath()));
    }

    // Closes here as well, so a test that stops on a failed assertion does not leave the slave
    // open.
    void TearDown() override { nano.CloseConnection(); }

    void openPort()
    {
        int error = 0;
        // Opens through the real port code, then sets the same rate and timeouts that a connection
        // would use.
        nano.adoptPort(port.open(5, error));
        ASSERT_NE(nano.portHandle(), kNoPort) << "errno " << error;
        ASSERT_EQ(port.configure(nano.portHandle(), 115200), 0);
        ASSERT_EQ(port.setReadTimeouts(nano.portHandle()), 0);
    }

    // Bounded wait until the board's bytes are ready for the program.
    bool answerWaiting(int count)
    {
        // Up to 2000 one-millisecond polls, about two seconds, until FIONREAD reports at least
        // count bytes queued.
        for (int i = 0; i < 2000; ++i) {
            int queued = 0;
            if (::ioctl(nano.portHandle(), FIONREAD, &queued) == 0 && queued >= count)
                return true;
            ::poll(nullptr, 0, 1);
        }
        return false;
    }

    test::PtyPair pty;
    test::ComDir dir;
    PosixSerialPort port{dir.path()};
    VirtualClock clock;
    FakeHost host;
    ArduinoNano nano{port, clock, host};
};

TEST_F(ArduinoNanoOverPtyTest, ProbesAFreePortAndNotALockedOne)
{
    EXPECT_TRUE(nano.PortExists(5));
    EXPECT_FALSE(nano.PortExists(6));

    // Another program holds it.
    const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(nano.PortExists(5));
    ::close(other);

    EXPECT_TRUE(nano.PortExists(5));
    openPort();
    // The link's own open also makes the port count as taken, until CloseConnection releases it.
    EXPECT_FALSE(nano.PortExists(5));  // this program holds it now
    nano.CloseConnection();
    EXPECT_TRUE(nano.PortExists(5));
}

TEST_F(ArduinoNanoOverPtyTest, ExchangeOnTheWire)
{
    openPort();
    nano.SendCommand("91/");
    EXPECT_EQ(pty.read(3), "91/");

    ASSERT_TRUE(pty.write("NP16\r\n"));
    // Waits until the answer has arrived, because a read before then would bring nothing and the
    // check would fail for timing alone.
    ASSERT_TRUE(answerWaiting(6));
    nano.ReadAnswer();
    EXPECT_EQ(host.log, "\r91/\r\rNP16\r\n\r");
    EXPECT_EQ(nano.state(), LinkState::Ready);
}

TEST_F(ArduinoNanoOverPtyTest, UnpluggedBoardIsReportedOnce)
{
    openPort();
    // Closing the master end stands in for unplugging the board. The later read and send must add
    // no second message.
    pty.closeMaster();
    nano.ReadAnswer();
    nano.ReadAnswer();
    nano.SendCommand("50/");
    ASSERT_EQ(host.messages.size(), 1u);
    // rfind at position 0 checks only the prefix, since the error code for a hung-up pty is not
    // fixed here.
    EXPECT_EQ(host.messages[0].text.rfind("ReadFile failed, the error code is  ", 0), 0u);
    EXPECT_EQ(host.connectionsLost, 1);
    EXPECT_EQ(nano.portHandle(), kNoPort);
}

// The watch over a real pseudo-terminal: the board's answer stays queued while the line is up,
// and the other end closing is found without a read.
TEST_F(ArduinoNanoOverPtyTest, WatchTakesNoByteAndFindsTheHangUp)
{
    openPort();
    ASSERT_TRUE(pty.write("OK\r\n"));
    ASSERT_TRUE(answerWaiting(4));
    // Repeated watch ticks must consume none of the four queued bytes, which FIONREAD confirms
    // below.
    for (int tick = 0; tick < 5; ++tick)
        EXPECT_TRUE(nano.watchDevice());
    int queued = 0;
    ASSERT_EQ(::ioctl(nano.portHandle(), FIONREAD, &queued), 0);
    EXPECT_EQ(queued, 4);
    nano.ReadAnswer();
    EXPECT_EQ(nano.answerText(), "OK\r\n");
    EXPECT_TRUE(host.messages.empty());

    pty.closeMaster();
    // After the hang-up each tick returns false, but only the first one reports, with code 5, and
    // lets the port go.
    EXPECT_FALSE(nano.watchDevice());
    EXPECT_FALSE(nano.watchDevice());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "ReadFile failed, the error code is  5");
    EXPECT_EQ(host.connectionsLost, 1);
    EXPECT_EQ(nano.portHandle(), kNoPort);
}

}  // namespace
}  // namespace stripmixer
