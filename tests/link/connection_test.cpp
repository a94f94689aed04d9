// Connecting and answer dispatch, on the simulated board and virtual time.

#include "arduino_nano.h"
#include "board_model.h"
#include "fake_host.h"
#include "memory_port.h"
#include "pty.h"
#include "virtual_clock.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stripmixer {
namespace {

using test::FakeHost;

// A test name from any text: letters and digits kept, everything else an underscore.
std::string caseName(const std::string &text)
{
    std::string name;
    for (const char c : text)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name.empty() ? "empty" : name;
}

const std::vector<std::string> kHandshakeFrames = {"90/", "91/", "20/50/", "21/50/", "22/50/",
                                                   "50/", "80/450/"};

struct Rig {
    explicit Rig(BoardOptions options = {}) : board(options), port(clock)
    {
        port.attach(7, board);
    }
    // A handshake the device left in the middle: one message, the port closed once and never
    // touched again, nothing said to the board, the search window gone.
    void expectLostBeforeIdentify(const char *message)
    {
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, message);
        EXPECT_EQ(host.connectionsLost, 1);
        EXPECT_FALSE(link.isConnected());
        EXPECT_TRUE(board.frames().empty());
        EXPECT_EQ(port.closes(), 1);
        EXPECT_EQ(port.staleHandleUses(), 0);
        EXPECT_GE(host.searchHidden, 1);
    }

    VirtualClock clock;
    BoardModel board;
    MemoryPort port;
    FakeHost host;
    ArduinoNano link{port, clock, host};
};

TEST(Handshake, BoardThatAnswersAcIsBroughtToTheWindowsState)
{
    Rig rig;
    rig.link.OpenConnection();

    EXPECT_EQ(rig.board.frames(), kHandshakeFrames);
    EXPECT_TRUE(rig.link.isConnected());
    EXPECT_EQ(rig.link.interfaceFound(), 1);
    EXPECT_EQ(rig.port.baudRate(), 115200u);
    EXPECT_EQ(rig.host.numPixels, "16");
    EXPECT_TRUE(rig.host.connected);
    EXPECT_EQ(rig.host.status, 1);
    EXPECT_TRUE(rig.host.messages.empty());
    EXPECT_EQ(rig.host.searchShown, 1);
    EXPECT_GE(rig.host.searchUnloaded, 1);
    EXPECT_GE(rig.host.searchHidden, 1);
    EXPECT_EQ(rig.link.boardRecord().red, 50);
    EXPECT_EQ(rig.link.boardRecord().green, 50);
    EXPECT_EQ(rig.link.boardRecord().blue, 50);
    // The board got two seconds to start before it was asked who it is.
    const auto &transcript = rig.board.transcript();
    ASSERT_FALSE(transcript.empty());
    EXPECT_EQ(transcript.front().text, "90/");
    EXPECT_DOUBLE_EQ(transcript.front().time, 2.0 + 3 * BoardModel::kByteTime);
    EXPECT_EQ(rig.clock.pausesWithEvents(), 1);
}

// Every handshake frame is followed by exactly one read, after the frame's own wait: read
// earlier, a board slower than one read is answered one exchange late.
TEST(Handshake, EachAnswerIsReadAfterItsWait)
{
    Rig rig;
    rig.link.OpenConnection();

    const std::pair<std::string, double> waits[] = {
        {"90/", 0.0}, {"91/", 0.2},  {"20/50/", 0.1},  {"21/50/", 0.1},
        {"22/50/", 0.5}, {"50/", 1.0}, {"80/450/", 0.1},
    };
    const auto &activity = rig.port.activity();
    ASSERT_EQ(activity.size(), 2 * std::size(waits));
    for (std::size_t i = 0; i < std::size(waits); ++i) {
        const auto &sent = activity[2 * i];
        const auto &read = activity[2 * i + 1];
        SCOPED_TRACE(waits[i].first);
        ASSERT_TRUE(sent.isWrite);
        EXPECT_EQ(sent.bytes, waits[i].first);
        ASSERT_FALSE(read.isWrite);
        EXPECT_NEAR(read.time - sent.time, waits[i].second, 1e-9);
        EXPECT_FALSE(read.bytes.empty());
    }
}

TEST(Handshake, FramesFollowTheSlidersAndTheSpeed)
{
    Rig rig;
    rig.host.red = 0;
    rig.host.green = 255;
    rig.host.blue = 100;
    rig.host.wait = 500;
    rig.link.OpenConnection();

    EXPECT_EQ(rig.board.frames(), (std::vector<std::string>{"90/", "91/", "20/255/", "21/0/",
                                                           "22/155/", "50/", "80/0/"}));
    EXPECT_EQ(rig.link.boardRecord().red, 255);
    EXPECT_EQ(rig.link.boardRecord().green, 0);
    EXPECT_EQ(rig.link.boardRecord().blue, 155);
}

struct SignatureCase {
    std::string signature;
    bool identified;
    const char *line;  // the wrong-sketch line, or nullptr for the no-answer message
};

class Signatures : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(Signatures, DecideWhetherTheBoardIsKept)
{
    const SignatureCase &c = GetParam();
    BoardOptions options;
    options.signature = c.signature;
    options.silent = c.signature.empty();
    Rig rig(options);
    rig.link.OpenConnection();

    EXPECT_EQ(rig.link.isConnected(), c.identified);
    EXPECT_EQ(rig.link.interfaceFound(), c.identified ? 1 : 0);
    if (c.identified) {
        EXPECT_EQ(rig.board.frames(), kHandshakeFrames);
        EXPECT_TRUE(rig.host.messages.empty());
        return;
    }
    EXPECT_EQ(rig.board.frames(), std::vector<std::string>{"90/"});
    EXPECT_EQ(rig.host.status, 0);
    EXPECT_EQ(rig.host.disconnectedShown, 1);
    EXPECT_FALSE(rig.port.isOpen());
    EXPECT_EQ(rig.port.closes(), 1);
    EXPECT_GE(rig.host.searchHidden, 1);
    ASSERT_EQ(rig.host.messages.size(), 1u);
    if (!c.line) {
        // Silence, or nothing the window knows, is said once and names the port.
        EXPECT_EQ(rig.host.messages[0].text, "No answer from the board on Com 7: is "
                                             "StripMixer_Effects_01 uploaded, and the rate right?");
        EXPECT_EQ(rig.host.messages[0].icon, MessageIcon::None);
        return;
    }
    const auto &message = rig.host.messages.front();
    EXPECT_EQ(message.icon, MessageIcon::Critical);
    EXPECT_EQ(message.title, "Verkeerde programma in Arduino geladen.");
    EXPECT_EQ(message.text,
              std::string("Er is een Arduino gevonden maar het verkeerde .ino bestand staat daar "
                          "in.\r\r")
                  + c.line
                  + "\r\rVoor dit programma moet StripMixer_Effects_01 in de Arduino staan.\r\r"
                    "Informatie staat op www.halvorne.example/Arduino");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Signatures,
    ::testing::Values(SignatureCase{"AC", true, nullptr},
                      SignatureCase{"AC and more text", true, nullptr},
                      SignatureCase{"ET", false, "Test Arduino Nano staat in de Arduino."},
                      SignatureCase{"AT", false, "Test Arduino Nano staat in de Arduino."},
                      SignatureCase{"TM1638", false, "TM1638 staat in de Arduino."},
                      SignatureCase{"AL", false, "Het Lichtorgel staat in de Arduino."},
                      SignatureCase{"ac", false, nullptr},  // the codes are case-sensitive
                      SignatureCase{"", false, nullptr}),  // a board that stays silent
    [](const auto &info) { return caseName(info.param.signature.empty() ? "silent" : info.param.signature); });

struct LateCase {
    const char *name;
    LineFaults faults;
    bool identified;
};

class LateBoards : public ::testing::TestWithParam<LateCase> {};

// An adapter that holds the answer to "90/" back, or hands it over a byte at a time, still
// leaves the board identified, up to half a second; later than that it counts as silent.
TEST_P(LateBoards, AreIdentifiedWithinHalfASecond)
{
    const LateCase &c = GetParam();
    Rig rig;
    rig.port.setFaults(c.faults);
    rig.link.OpenConnection();

    EXPECT_EQ(rig.link.isConnected(), c.identified);
    if (c.identified) {
        EXPECT_EQ(rig.board.frames(), kHandshakeFrames);
        EXPECT_EQ(rig.host.numPixels, "16");
        EXPECT_TRUE(rig.host.messages.empty());
        EXPECT_EQ(rig.host.status, 1);
        // Each answer whole, once, after the frame it answers.
        EXPECT_EQ(rig.host.log, "\r90/\r\rAC\r\n\r\r91/\r\rNP16\r\n\r\r20/50/\r\rOK\r\n\r\r21/50/\r"
                                "\rOK\r\n\r\r22/50/\r\rOK\r\n\r\r50/\r\rRE\r\n\r\r80/450/\r\rOK\r\n\r");
    } else {
        ASSERT_EQ(rig.host.messages.size(), 1u);
        EXPECT_EQ(rig.host.messages[0].text, "No answer from the board on Com 7: is "
                                             "StripMixer_Effects_01 uploaded, and the rate right?");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, LateBoards,
    ::testing::Values(LateCase{"Held16ms", {.latency = 0.016}, true},
                      LateCase{"Held20ms", {.latency = 0.020}, true},
                      LateCase{"Held25ms", {.latency = 0.025}, true},
                      // Later than the handshake's waits, but each read waits on for its answer.
                      LateCase{"Held400ms", {.latency = 0.4}, true},
                      LateCase{"Trickled2msAByte", {.pieceBytes = 1, .pieceGap = 0.002}, true},
                      LateCase{"Trickled4msAByte", {.pieceBytes = 1, .pieceGap = 0.004}, true},
                      LateCase{"Trickled30msAByte", {.pieceBytes = 1, .pieceGap = 0.030}, true},
                      LateCase{"Held600ms", {.latency = 0.6}, false}),
    [](const auto &info) { return std::string(info.param.name); });

// An answer that came too late for its own read is logged before the next frame goes out, and
// the next read brings only that frame's answer. During an effect run a read does not wait on
// for the answer (the board answers once its effect is over), so there one can be late.
TEST(StaleInput, ALateAnswerIsLoggedBeforeTheNextFrameNotTakenForItsAnswer)
{
    Rig rig;
    rig.link.OpenConnection();
    rig.port.setFaults({.latency = 0.15});
    rig.host.log.clear();

    {
        ArduinoNano::Hold playing(rig.link, LinkState::Playing);
        EXPECT_TRUE(rig.link.exchange("20/1/", 0.1));
        EXPECT_EQ(rig.link.answerText(), "");
        EXPECT_EQ(rig.host.status, 2);
        rig.clock.advance(0.1);
        rig.link.exchange("92/12/", 0.2);
    }

    EXPECT_EQ(rig.host.log, "\r20/1/\r\rOK\r\n\r\r92/12/\r\rNP12\r\n\r");
    EXPECT_EQ(rig.link.answerText(), "NP12\r\n");
    EXPECT_EQ(rig.host.numPixels, "12");
    EXPECT_EQ(rig.host.status, 1);
}

// Outside a run the answer is waited for a while past the frame's own wait: one that comes
// within that is the frame's answer, and nobody is told anything.
TEST(LateAnswer, WithinTheMarginIsTheFramesAnswer)
{
    Rig rig;
    rig.link.OpenConnection();
    rig.port.setFaults({.latency = 0.15 + kAnswerMargin / 2});
    rig.host.log.clear();

    EXPECT_TRUE(rig.link.exchange("20/1/", 0.1));
    EXPECT_EQ(rig.link.answerText(), "OK\r\n");
    EXPECT_EQ(rig.host.log, "\r20/1/\r\rOK\r\n\r");
    EXPECT_EQ(rig.host.status, 1);
    EXPECT_TRUE(rig.host.messages.empty());
}

// Beyond it the frame is unanswered: the board is asked who it is and, silent, let go, with one
// message naming the frame and the port.
TEST(LateAnswer, BeyondTheMarginTheSilentBoardIsLetGo)
{
    Rig rig;
    rig.link.OpenConnection();
    rig.port.setFaults({.latency = 1e6});
    rig.host.log.clear();

    EXPECT_FALSE(rig.link.exchange("50/", Wait::Reset));
    EXPECT_FALSE(rig.link.isConnected());
    EXPECT_EQ(rig.host.status, 0);
    EXPECT_EQ(rig.host.connectionsLost, 1);
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_EQ(rig.host.messages[0].text,
              "The board on Com 7 stopped answering: it did not answer \"50/\" within 2 s, nor when "
              "asked who it is. StripMixer has let the port go.");
    EXPECT_EQ(rig.host.log, "\r50/\r\r90/\r");
    EXPECT_EQ(rig.port.staleHandleUses(), 0);
}

// What the board says to "82/", which nobody reads, stays for the next read, as designed.
TEST(StaleInput, TheAnswerToBrightnessStaysForTheNextRead)
{
    BoardOptions options;
    options.answerBrightness = true;
    Rig rig(options);
    rig.link.OpenConnection();
    rig.host.log.clear();

    rig.link.SendCommand("82/100/");
    rig.clock.advance(0.5);
    rig.link.exchange("91/", 0.2);

    EXPECT_EQ(rig.host.log, "\r82/100/\r\r91/\r\rOK\r\nNP16\r\n\r");
    EXPECT_EQ(rig.host.numPixels, "16");
}

struct OpenErrorCase {
    int error;  // 0: no such port at all
    std::string message;
};

class OpenErrors : public ::testing::TestWithParam<OpenErrorCase> {};

TEST_P(OpenErrors, EndInOneMessageAndNoPort)
{
    const OpenErrorCase &c = GetParam();
    Rig rig;
    rig.host.portCombo = "Com 9";
    if (c.error)
        rig.port.setOpenError(9, c.error);
    rig.link.OpenConnection();

    EXPECT_FALSE(rig.link.isConnected());
    EXPECT_EQ(rig.link.portNumber(), 9);
    EXPECT_EQ(rig.host.searchShown, 1);
    EXPECT_EQ(rig.host.searchHidden, 1);
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_EQ(rig.host.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(rig.host.messages[0].title, "");
    EXPECT_EQ(rig.host.messages[0].text.substr(0, c.message.size()), c.message);
    EXPECT_TRUE(rig.board.frames().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Linux, OpenErrors,
    ::testing::Values(OpenErrorCase{0, "The serial port does not exist"},
                      OpenErrorCase{ENODEV, "The serial port does not exist"},
                      OpenErrorCase{ENXIO, "The serial port does not exist"},
                      OpenErrorCase{EBUSY, "The serial port is used by another program"},
                      OpenErrorCase{EIO, "CreateFile failed, the error code is  5"},
                      OpenErrorCase{EACCES, "CreateFile failed, the error code is  13\rAccess to "}),
    [](const auto &info) { return "errno_" + std::to_string(info.param.error); });

// Refused for want of permission: the message names the device behind the COM folder's link,
// and suggests a group only when joining it would give access.
TEST(OpenErrors, PermissionDeniedSaysWhatWouldHelp)
{
    test::ComDir dir;
    dir.setEnvironment();
    const std::string device = dir.path() + "/device";
    const int fd = ::open(device.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_TRUE(dir.link(7, device));
    struct stat info{};
    ASSERT_EQ(::stat(device.c_str(), &info), 0);
    const group *owningGroup = ::getgrgid(info.st_gid);
    const passwd *owner = ::getpwuid(info.st_uid);
    ASSERT_TRUE(owningGroup && owner);
    const std::string groupName = owningGroup->gr_name;

    struct Case {
        mode_t mode;
        std::string expected;  // after "Access to DEVICE was refused"
    };
    const Case cases[] = {
        {0660, ". Add your user to the group " + groupName + " (sudo usermod -aG " + groupName
                   + " $USER), then log out and in again."},
        {0600, ": its permissions refuse everyone but its owner (" + std::string(owner->pw_name)
                   + "), so joining a group would not help."},
        {0640, ": its permissions refuse everyone but its owner (" + std::string(owner->pw_name)
                   + "), so joining a group would not help."},
        {0666, "."},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
        Rig rig;
        rig.port.setOpenError(7, EACCES);
        rig.link.OpenConnection();
        ASSERT_EQ(rig.host.messages.size(), 1u);
        EXPECT_EQ(rig.host.messages[0].text, "CreateFile failed, the error code is  13\rAccess to "
                                                 + device + " was refused" + c.expected)
            << std::oct << c.mode;
    }
}

TEST(BaudRate, EveryListedRateReachesThePort)
{
    for (const char *text : {"Baud Rate", "9600", "14400", "19200", "38400", "57600", "115200",
                             "128000"}) {
        Rig rig;
        rig.host.baudCombo = text;
        rig.link.OpenConnection();
        const std::uint32_t expected = std::string(text) == "Baud Rate" ? 115200 : std::stoul(text);
        EXPECT_EQ(rig.port.baudRate(), expected) << text;
        EXPECT_TRUE(rig.link.isConnected()) << text;
    }
}

TEST(BaudRate, TextThatIsNoRateIsReportedAndTheAttemptGoesOn)
{
    Rig rig;
    rig.host.baudCombo = "fast";
    rig.link.OpenConnection();
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_NE(rig.host.messages[0].text.find("\"fast\""), std::string::npos);
    EXPECT_EQ(rig.port.baudRate(), 0u);  // never set
    EXPECT_TRUE(rig.link.isConnected());
}

TEST(BaudRate, TheMessageSaysWhatIsWrongWithTheTypedRate)
{
    struct Case {
        const char *typed;
        const char *problem;
    };
    const Case cases[] = {
        {"fast", "is not a number"},
        {"", "is not a number"},
        {" - 9600", "is not a number"},
        {"0", "is too low: a rate is at least 1 baud"},
        {"0.4", "is too low: a rate is at least 1 baud"},
        {"-9600", "is too low: a rate is at least 1 baud"},
        {"4000001", "is above 4000000, the highest rate the port takes"},
        {"12000000 Baud", "is above 4000000, the highest rate the port takes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Rig rig;
        rig.host.baudCombo = c.typed;
        rig.link.OpenConnection();
        ASSERT_EQ(rig.host.messages.size(), 1u);
        EXPECT_EQ(rig.host.messages[0].text, std::string("The baud rate \"") + c.typed + "\" "
                                                 + c.problem + "; the port keeps its present rate.");
        EXPECT_EQ(rig.port.baudRate(), 0u);
        EXPECT_TRUE(rig.link.isConnected());
    }
    // The limits themselves are rates.
    EXPECT_EQ(baudRateProblem("1"), "");
    EXPECT_EQ(baudRateProblem("4000000"), "");
    EXPECT_EQ(baudRateProblem(".6"), "");
}

TEST(PortSetup, RefusedRateIsReportedAndTheAttemptGoesOn)
{
    Rig rig;
    rig.port.setConfigureError(EINVAL);
    rig.link.OpenConnection();
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_EQ(rig.host.messages[0].text, "SetCommState failed, the error code is  22");
    EXPECT_TRUE(rig.link.isConnected());
    EXPECT_EQ(rig.board.frames(), kHandshakeFrames);
}

TEST(PortSetup, FailedTimeoutsEndTheAttemptAtOnceAndCloseThePortOnce)
{
    Rig rig;
    rig.port.setTimeoutsError(EINVAL);
    rig.link.OpenConnection();
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_EQ(rig.host.messages[0].text, "SetCommTimeouts failed, the error code is  22");
    EXPECT_EQ(rig.link.portHandle(), kNoPort);
    EXPECT_EQ(rig.port.closes(), 1);
    EXPECT_EQ(rig.port.staleHandleUses(), 0);
    EXPECT_EQ(rig.host.searchHidden, 1);
    EXPECT_TRUE(rig.board.frames().empty());
    EXPECT_EQ(rig.clock.now(), 0.0);  // no two-second wait for a port given up

    rig.link.CloseConnection();  // as a reset would
    EXPECT_EQ(rig.port.closes(), 1);
    EXPECT_EQ(rig.port.staleHandleUses(), 0);
}

// Forwards to MemoryPort and pulls the cable after a given number of writes.
class CablePuller : public SerialPort {
public:
    CablePuller(MemoryPort &port, int writesBeforeLoss) : m_port(port), m_left(writesBeforeLoss) {}
    PortHandleType open(int n, int &e) override { return m_port.open(n, e); }
    int configure(PortHandleType h, std::uint32_t b) override { return m_port.configure(h, b); }
    int setReadTimeouts(PortHandleType h) override { return m_port.setReadTimeouts(h); }
    int write(PortHandleType h, const std::uint8_t *d, std::size_t n, std::size_t &w) override
    {
        const int result = m_port.write(h, d, n, w);
        if (--m_left == 0)
            m_port.loseDevice();
        return result;
    }
    int read(PortHandleType h, std::uint8_t *b, std::size_t c, std::size_t &r) override
    {
        return m_port.read(h, b, c, r);
    }
    int readQueued(PortHandleType h, std::uint8_t *b, std::size_t c, std::size_t &r) override
    {
        return m_port.readQueued(h, b, c, r);
    }
    void close(PortHandleType h) override { m_port.close(h); }
    int checkDevice(PortHandleType h) override { return m_port.checkDevice(h); }
    std::string deviceName(int n) const override { return m_port.deviceName(n); }

private:
    MemoryPort &m_port;
    int m_left;
};

TEST(LostDevice, DuringTheHandshakeGivesOneMessageAndAResetWindow)
{
    for (int writes : {1, 2, 4, 7}) {
        VirtualClock clock;
        BoardModel board;
        MemoryPort memory(clock);
        memory.attach(7, board);
        CablePuller port(memory, writes);
        FakeHost host;
        ArduinoNano link(port, clock, host);

        link.OpenConnection();

        SCOPED_TRACE(writes);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, "ReadFile failed, the error code is  5");
        EXPECT_EQ(host.connectionsLost, 1);
        EXPECT_FALSE(link.isConnected());
        EXPECT_EQ(host.status, 0);
        EXPECT_EQ(memory.closes(), 1);
        EXPECT_EQ(memory.staleHandleUses(), 0);
        EXPECT_EQ(board.frames().size(), static_cast<std::size_t>(writes));
    }
}

TEST(LostDevice, DuringTheWaitBeforeIdentifyStopsWithoutTalkingToIt)
{
    Rig rig;
    // A handler that runs inside the two-second wait finds the device gone.
    rig.clock.at(1.0, [&] {
        rig.port.loseDevice();
        rig.link.SendCommand("91/");
        rig.link.ReadAnswer();
    });
    rig.link.OpenConnection();

    rig.expectLostBeforeIdentify("WriteFile failed, the error code is  5");
    EXPECT_EQ(rig.host.log, "\r91/\r");  // no "90/" after the loss
}

// The watch ticks inside the wait before "90/": while the device is there the handshake goes on
// untouched; once it has gone, the tick ends the attempt with one message.
TEST(HangUpWatch, TicksInsideTheHandshakesWaitAreHarmlessUntilTheDeviceGoes)
{
    Rig rig;
    for (double t = 0.25; t < 2.0; t += 0.25)
        rig.clock.at(t, [&] { EXPECT_TRUE(rig.link.watchDevice()); });
    rig.link.OpenConnection();
    EXPECT_EQ(rig.board.frames(), kHandshakeFrames);
    EXPECT_TRUE(rig.host.messages.empty());
    rig.link.CloseConnection();

    Rig lost;
    lost.clock.at(1.0, [&] {
        lost.port.loseDevice();
        EXPECT_FALSE(lost.link.watchDevice());
        EXPECT_FALSE(lost.link.watchDevice());  // the next tick finds no port and stays quiet
    });
    lost.link.OpenConnection();
    lost.expectLostBeforeIdentify("ReadFile failed, the error code is  5");
}

// A port whose reads return prepared answers, for the dispatch on its own.
class AnswerPort : public SerialPort {
public:
    std::deque<std::string> answers;
    // A read that brings nothing takes the port's 20 ms on this clock, if one is given.
    VirtualClock *clock = nullptr;
    PortHandleType open(int, int &) override { return 4; }
    int configure(PortHandleType, std::uint32_t) override { return 0; }
    int setReadTimeouts(PortHandleType) override { return 0; }
    int write(PortHandleType, const std::uint8_t *, std::size_t n, std::size_t &w) override
    {
        w = n;
        return 0;
    }
    int read(PortHandleType, std::uint8_t *buffer, std::size_t capacity, std::size_t &r) override
    {
        r = 0;
        if (answers.empty()) {
            if (clock)
                clock->advance(kReadTotalTimeoutMs / 1000.0);
            return 0;
        }
        std::string &next = answers.front();
        r = std::min(capacity, next.size());
        std::copy_n(next.begin(), r, buffer);
        next.erase(0, r);
        if (next.empty())
            answers.pop_front();
        return 0;
    }
    int readQueued(PortHandleType, std::uint8_t *, std::size_t, std::size_t &r) override
    {
        r = 0;
        return 0;
    }
    void close(PortHandleType) override {}
    int checkDevice(PortHandleType) override { return 0; }
    std::string deviceName(int) const override { return "answers"; }
};

struct DispatchCase {
    std::string answer;
    std::string numPixels;  // what Label_NumPixels shows after it
    std::string info;       // what Label_Info shows after it (it starts as "running")
    short interfaceFound;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, ActsOnEachAnswerByItsFirstTwoCharacters)
{
    const DispatchCase &c = GetParam();
    VirtualClock clock;
    AnswerPort port;
    FakeHost host;
    host.info = "running";
    ArduinoNano link(port, clock, host);
    int error = 0;
    link.adoptPort(port.open(7, error));
    port.answers.push_back(c.answer);

    link.SendCommand("91/");
    link.ReadAnswer();

    EXPECT_EQ(link.answerText(), c.answer);
    EXPECT_EQ(host.numPixels, c.numPixels);
    EXPECT_EQ(host.info, c.info);
    EXPECT_EQ(link.interfaceFound(), c.interfaceFound);
    EXPECT_EQ(link.state(), LinkState::Ready);
    EXPECT_TRUE(host.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Dispatch,
    ::testing::Values(DispatchCase{"NP16\r\n", "16", "running", 0},
                      DispatchCase{"NP 60", "60", "running", 0},
                      DispatchCase{"NP", "0", "running", 0},
                      DispatchCase{"NP123456789", "123456", "running", 0},
                      DispatchCase{"NP.00001", ".00001", "running", 0},
                      // Two answers in one read: each is acted on, in order.
                      DispatchCase{"NP16\r\nRE\r\n", "16", "-", 0},
                      DispatchCase{"RE\r\n", "-", "-", 0},
                      DispatchCase{"AC\r\nNP16", "16", "running", 1},
                      // The answer to "82/" left for this read, then this read's own.
                      DispatchCase{"OK\r\nNP16\r\n", "16", "running", 0},
                      // A line end left over from an answer read before is no answer.
                      DispatchCase{"\r\nNP16\r\n", "16", "running", 0},
                      DispatchCase{"\nRE\r\n", "-", "-", 0},
                      DispatchCase{"re", "-", "running", 0},
                      DispatchCase{"OK\r\n", "-", "running", 0},
                      DispatchCase{std::string("\0\xff", 2), "-", "running", 0}),
    [](const auto &info) { return std::to_string(info.index) + "_" + caseName(info.param.answer); });

// What the link knows the board has comes from its answers: a colour answered "OK" is the
// board's, one answered with what it cannot have ("OJ") is not, and that frame is unanswered.
TEST(BoardRecord, ChangesOnlyByAnswers)
{
    VirtualClock clock;
    AnswerPort port;
    port.clock = &clock;
    FakeHost host;
    ArduinoNano link(port, clock, host);
    int error = 0;
    link.adoptPort(port.open(7, error));

    port.answers.push_back("OK\r\n");
    EXPECT_TRUE(link.exchange("21/7/", Wait::Color));
    EXPECT_EQ(link.boardRecord().green, 7);
    EXPECT_EQ(link.takenAnswer(), "OK");

    port.answers.push_back("ER\r\n");
    EXPECT_TRUE(link.exchange("80/9999/", Wait::Delay)) << "answered, refused";
    EXPECT_EQ(link.takenAnswer(), "ER");
    EXPECT_EQ(link.boardDelay(), kInitialDelay);

    port.answers.push_back("OJ\r\n");
    EXPECT_FALSE(link.exchange("21/8/", Wait::Color));
    EXPECT_EQ(link.boardRecord().green, 7);
    EXPECT_EQ(link.unexpectedCount(), 1u);
    // Asked who it is, it said nothing: let go, with one message naming what it answered.
    EXPECT_FALSE(link.isConnected());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "The board on Com 0 stopped answering: it answered \"OJ\" to \"21/8/\", which is no "
              "answer to it, nor when asked who it is. StripMixer has let the port go.");
}

TEST(ComNumber, ReadFromTheListEntry)
{
    const std::pair<const char *, short> cases[] = {
        {"Com 7", 7},    {"Com 12", 12}, {"Com 255", 255}, {"Not found", 0},
        {"Com", 0},      {"", 0},        {"Com x", 0},     {"Com  3", 3},
    };
    for (const auto &[text, number] : cases)
        EXPECT_EQ(comNumberFromText(text), number) << text;
}

}  // namespace
}  // namespace stripmixer
