// The Windows port and the link over it, run under Wine by run_under_wine.sh, which sets up:
//   Com 7  stripmixer-board
//   Com 8  another stripmixer-board, ended when the test asks for it (STRIPMIXER_PULL_SIGNAL)
//   Com 9  a file the script holds for the test to open twice (Wine does not keep ttys to one
//          opener as Windows' serial drivers do)
//   Com 10 a board stopped when the test asks (STRIPMIXER_STALL_SIGNAL): it reads no more
//   Com 11 a board ended when the test asks (STRIPMIXER_UNPLUG_SIGNAL), while the port is idle
//   Com 12 a board the test announces in Windows' list of serial ports, and takes out again

#include "arduino_nano.h"
#include "com_port_map_win32.h"
#include "com_ports.h"
#include "fake_host.h"
#include "serial_port_win32.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace stripmixer {
namespace {

constexpr int kBoardCom = 7;
constexpr int kPulledBoardCom = 8;
constexpr int kHeldCom = 9;
constexpr int kStalledBoardCom = 10;
constexpr int kIdleBoardCom = 11;
constexpr int kPluggedCom = 12;
constexpr int kMissingCom = 200;

HANDLE toHandle(PortHandleType handle)
{
    return LongToHandle(static_cast<long>(handle));
}

// Real time for the link: the tests talk to a real board.
class SleepClock : public Clock {
public:
    void Pause(double seconds) override { ::Sleep(static_cast<DWORD>(seconds * 1000 + 0.5)); }
    void PauseWithEvents(double seconds) override { Pause(seconds); }
    void processEvents() override {}
    double now() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

// Asks run_under_wine.sh to do what the variable `name` stands for, and waits (bounded) until
// it is done.
bool askScript(const char *name)
{
    const char *signal = std::getenv(name);
    if (!signal)
        return false;
    std::ofstream(signal) << "now\n";
    const std::string done = std::string(signal) + ".done";
    for (int i = 0; i < 400; ++i) {
        if (::GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        ::Sleep(25);
    }
    return false;
}

std::string asText(const std::uint8_t *bytes, std::size_t size)
{
    return std::string(reinterpret_cast<const char *>(bytes), size);
}

// Waits (bounded) until `count` bytes are queued for reading.
bool waitForInput(PortHandleType handle, DWORD count)
{
    for (int i = 0; i < 200; ++i) {
        DWORD errors = 0;
        COMSTAT status{};
        if (::ClearCommError(toHandle(handle), &errors, &status) && status.cbInQue >= count)
            return true;
        ::Sleep(10);
    }
    return false;
}

// The line as a program that had used the port before us might leave it: 7E2 with every
// handshake on.
void spoilLine(PortHandleType handle, DWORD rate)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(::GetCommState(toHandle(handle), &dcb));
    dcb.BaudRate = rate;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fParity = TRUE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    ASSERT_TRUE(::SetCommState(toHandle(handle), &dcb));
}

DCB lineOf(PortHandleType handle)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    EXPECT_TRUE(::GetCommState(toHandle(handle), &dcb));
    return dcb;
}

void expectRaw8N1(const DCB &dcb)
{
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_FALSE(dcb.fOutX);
    EXPECT_FALSE(dcb.fInX);
    EXPECT_FALSE(dcb.fOutxCtsFlow);
    EXPECT_NE(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
}

TEST(Win32ComNames, ComNIsTheDosDevice)
{
    EXPECT_EQ(comDevicePath(7, ""), "\\\\.\\COM7");
    EXPECT_EQ(comDevicePath(255, ""), "\\\\.\\COM255");
    EXPECT_EQ(comDevicePath(0, ""), "");
    EXPECT_EQ(comDevicePath(256, ""), "");
    EXPECT_EQ(Win32SerialPort().deviceName(12), "COM12");
    EXPECT_EQ(Win32SerialPort().deviceName(256), "");
}

TEST(Win32Port, OpensABoardAndRefusesMissingPortsAsMissing)
{
    Win32SerialPort port;
    int error = -1;
    const PortHandleType handle = port.open(kBoardCom, error);
    ASSERT_NE(handle, kNoPort) << "error " << error;
    EXPECT_EQ(error, 0);
    port.close(handle);

    for (const int number : {kMissingCom, 0, 256}) {
        EXPECT_EQ(port.open(number, error), kNoPort) << "Com " << number;
        EXPECT_TRUE(SystemErrors::isMissingDevice(error)) << "Com " << number << ": " << error;
    }
}

TEST(Win32Port, APortOpenElsewhereIsInUseUntilClosed)
{
    Win32SerialPort port;
    int error = -1;
    const PortHandleType first = port.open(kHeldCom, error);
    ASSERT_NE(first, kNoPort) << "error " << error;

    EXPECT_EQ(port.open(kHeldCom, error), kNoPort);
    EXPECT_TRUE(SystemErrors::isInUse(error)) << "error " << error;

    port.close(first);
    const PortHandleType again = port.open(kHeldCom, error);
    EXPECT_NE(again, kNoPort) << "error " << error;
    port.close(again);
}

TEST(Win32Port, ConfigureSets8N1WithoutFlowControlAtTheRate)
{
    Win32SerialPort port;
    int error = 0;
    const PortHandleType handle = port.open(kBoardCom, error);
    ASSERT_NE(handle, kNoPort) << "error " << error;
    spoilLine(handle, 4800);

    EXPECT_EQ(port.configure(handle, 9600), 0);
    const DCB dcb = lineOf(handle);
    EXPECT_EQ(dcb.BaudRate, 9600u);
    expectRaw8N1(dcb);
    EXPECT_EQ(port.configure(handle, 0), ERROR_INVALID_PARAMETER);
    port.close(handle);
}

// The link applies the time-outs after the rate whether or not the rate was taken; the line
// must come out raw either way, at the rate it had.
TEST(Win32Port, TimeoutsAlsoBringBack8N1WhenTheRateWasNotSet)
{
    Win32SerialPort port;
    int error = 0;
    const PortHandleType handle = port.open(kBoardCom, error);
    ASSERT_NE(handle, kNoPort) << "error " << error;
    spoilLine(handle, 4800);

    EXPECT_EQ(port.setReadTimeouts(handle), 0);
    const DCB dcb = lineOf(handle);
    EXPECT_EQ(dcb.BaudRate, 4800u);
    expectRaw8N1(dcb);

    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(::GetCommTimeouts(toHandle(handle), &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, static_cast<DWORD>(kReadIntervalTimeoutMs));
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, static_cast<DWORD>(kReadTotalTimeoutMs));
    // A write is bounded too: nothing the system had (often no time-out at all) is left.
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, static_cast<DWORD>(Win32SerialPort::kWriteTimeoutMs));
    port.close(handle);
}

TEST(Win32Port, ClosedHandleIsRefused)
{
    Win32SerialPort port;
    std::uint8_t byte = 0;
    std::size_t count = 1;
    EXPECT_EQ(port.read(kNoPort, &byte, 1, count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
    count = 1;
    EXPECT_EQ(port.readQueued(kNoPort, &byte, 1, count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(port.write(kNoPort, &byte, 1, count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(port.configure(kNoPort, 9600), ERROR_INVALID_HANDLE);
    EXPECT_EQ(port.setReadTimeouts(kNoPort), ERROR_INVALID_HANDLE);
}

class Win32BoardPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        int error = 0;
        handle = port.open(kBoardCom, error);
        ASSERT_NE(handle, kNoPort) << "error " << error;
        ASSERT_EQ(port.configure(handle, 115200), 0);
        ASSERT_EQ(port.setReadTimeouts(handle), 0);
        // The board restarts when it notices the open, and a frame that reaches it before then
        // is lost, as on a Nano: the window waits two seconds; here, until it answers (bounded).
        std::string answer;
        for (int i = 0; i < 100 && answer.find("AC\r\n") == std::string::npos; ++i) {
            send("90/");
            ASSERT_EQ(port.read(handle, buffer, kReadSize, received), 0);
            answer.append(reinterpret_cast<const char *>(buffer), received);
        }
        ASSERT_NE(answer.find("AC\r\n"), std::string::npos) << "the board never answered";
        // Answers to the tries before are late, not lost: take them until two reads bring none.
        for (int quiet = 0; quiet < 2;) {
            ASSERT_EQ(port.read(handle, buffer, kReadSize, received), 0);
            quiet = received > 0 ? 0 : quiet + 1;
        }
    }
    void TearDown() override { port.close(handle); }

    void send(const std::string &text)
    {
        std::size_t written = 0;
        ASSERT_EQ(port.write(handle, reinterpret_cast<const std::uint8_t *>(text.data()),
                             text.size(), written),
                  0);
        ASSERT_EQ(written, text.size());
    }

    Win32SerialPort port;
    PortHandleType handle = kNoPort;
    std::uint8_t buffer[kReadSize]{};
    std::size_t received = 0;
};

TEST_F(Win32BoardPort, ReadReturnsAWholeAnswerOrNothing)
{
    // Nothing queued: the total time-out ends the read empty, without an error.
    EXPECT_EQ(port.read(handle, buffer, kReadSize, received), 0);
    EXPECT_EQ(received, 0u);

    send("90/");
    ASSERT_TRUE(waitForInput(handle, 4));
    EXPECT_EQ(port.read(handle, buffer, kReadSize, received), 0);
    EXPECT_EQ(asText(buffer, received), "AC\r\n");

    EXPECT_EQ(port.read(handle, buffer, kReadSize, received), 0);
    EXPECT_EQ(received, 0u);
}

TEST_F(Win32BoardPort, ALongAnswerComesInReadsOfTwenty)
{
    send("90/90/90/90/91/");
    const std::string expected = "AC\r\nAC\r\nAC\r\nAC\r\nNP16\r\n";
    ASSERT_TRUE(waitForInput(handle, static_cast<DWORD>(expected.size())));
    ASSERT_EQ(port.read(handle, buffer, kReadSize, received), 0);
    EXPECT_EQ(asText(buffer, received), expected.substr(0, kReadSize));
    ASSERT_EQ(port.read(handle, buffer, kReadSize, received), 0);
    EXPECT_EQ(asText(buffer, received), expected.substr(kReadSize));
}

// What has arrived, taken without waiting for more: no more than asked for, and nothing (but
// no error) when nothing is queued.
TEST_F(Win32BoardPort, ReadQueuedTakesWhatHasArrived)
{
    received = 1;
    EXPECT_EQ(port.readQueued(handle, buffer, kReadSize, received), 0);
    EXPECT_EQ(received, 0u);

    send("90/91/");
    const std::string expected = "AC\r\nNP16\r\n";
    ASSERT_TRUE(waitForInput(handle, static_cast<DWORD>(expected.size())));
    ASSERT_EQ(port.readQueued(handle, buffer, 4, received), 0);
    EXPECT_EQ(asText(buffer, received), "AC\r\n");
    ASSERT_EQ(port.readQueued(handle, buffer, kReadSize, received), 0);
    EXPECT_EQ(asText(buffer, received), "NP16\r\n");
    EXPECT_EQ(port.readQueued(handle, buffer, kReadSize, received), 0);
    EXPECT_EQ(received, 0u);
}

class Win32Link : public ::testing::Test {
protected:
    Win32SerialPort port;
    SleepClock clock;
    test::FakeHost host;
    ArduinoNano nano{port, clock, host};

    // Connects as a user would, who clicks Connect again when a board busy Wine kept from its
    // first read said nothing. Tests that look at the handshake itself connect only once.
    void connectTo(const char *combo)
    {
        host.portCombo = combo;
        for (int attempt = 1; attempt <= 3 && !nano.isConnected(); ++attempt) {
            if (attempt > 1)
                std::printf("%s: %s; Connect again (%d)\n", combo,
                            host.messages.empty() ? "no message" : host.messages.back().text.c_str(),
                            attempt);
            nano.OpenConnection();
        }
    }
};

TEST_F(Win32Link, HandshakeWithTheBoardReachesReady)
{
    host.portCombo = "Com 7";
    nano.OpenConnection();

    EXPECT_TRUE(host.messages.empty()) << host.messages.front().text;
    EXPECT_TRUE(nano.isConnected());
    EXPECT_EQ(nano.interfaceFound(), 1);
    EXPECT_TRUE(host.connected);
    EXPECT_EQ(host.numPixels, "16");
    EXPECT_EQ(host.log.rfind("\r90/\r\rAC\r\n\r\r91/\r\rNP16\r\n\r", 0), 0u) << host.log;
    nano.CloseConnection();
}

// An answer nobody read is logged before the next frame, not taken for that frame's answer.
TEST_F(Win32Link, InputNobodyReadIsTakenBeforeTheNextFrame)
{
    connectTo("Com 7");
    ASSERT_TRUE(nano.isConnected());
    std::size_t written = 0;
    const std::string unread = "91/";
    ASSERT_EQ(port.write(nano.portHandle(), reinterpret_cast<const std::uint8_t *>(unread.data()),
                         unread.size(), written),
              0);
    ASSERT_TRUE(waitForInput(nano.portHandle(), 6));

    ASSERT_TRUE(nano.exchange("90/", 0.1));

    const std::string tail = "\rNP16\r\n\r\r90/\r\rAC\r\n\r";
    ASSERT_GE(host.log.size(), tail.size());
    EXPECT_EQ(host.log.substr(host.log.size() - tail.size()), tail) << host.log;
    EXPECT_EQ(nano.answerText(), "AC\r\n");
    nano.CloseConnection();
}

// A typed rate that is no number leaves the rate alone; the line must still be raw 8N1 so the
// board is understood.
TEST_F(Win32Link, AnUnusableRateStillLeavesTheLine8N1)
{
    {
        int error = 0;
        const PortHandleType handle = port.open(kBoardCom, error);
        ASSERT_NE(handle, kNoPort) << "error " << error;
        spoilLine(handle, 115200);
        port.close(handle);
    }
    host.portCombo = "Com 7";
    host.baudCombo = "fast";
    nano.OpenConnection();

    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "The baud rate \"fast\" is not a number; the port keeps its present rate.");
    ASSERT_TRUE(nano.isConnected());
    EXPECT_EQ(nano.interfaceFound(), 1);
    expectRaw8N1(lineOf(nano.portHandle()));
    nano.CloseConnection();
}

TEST_F(Win32Link, OpenFailuresGetTheirOwnWords)
{
    int error = 0;
    const PortHandleType held = port.open(kHeldCom, error);
    ASSERT_NE(held, kNoPort) << "error " << error;

    const std::pair<const char *, const char *> cases[] = {
        {"Com 200", "The serial port does not exist"},
        {"Com 9", "The serial port is used by another program"},
    };
    for (const auto &[combo, text] : cases) {
        host.messages.clear();
        host.portCombo = combo;
        nano.OpenConnection();
        EXPECT_FALSE(nano.isConnected()) << combo;
        ASSERT_EQ(host.messages.size(), 1u) << combo;
        EXPECT_EQ(host.messages[0].text, text) << combo;
    }
    port.close(held);
}

TEST_F(Win32Link, ABoardPulledAwayIsALostDevice)
{
    const char *signal = std::getenv("STRIPMIXER_PULL_SIGNAL");
    ASSERT_NE(signal, nullptr) << "run through run_under_wine.sh";
    connectTo("Com 8");
    ASSERT_TRUE(nano.isConnected());
    ASSERT_EQ(nano.interfaceFound(), 1);
    host.messages.clear();

    std::ofstream(signal) << "pull\n";
    // Keep talking, as the window would, until the link notices (bounded).
    for (int i = 0; i < 500 && nano.isConnected(); ++i) {
        nano.SendCommand("91/");
        clock.Pause(0.02);
        nano.ReadAnswer();
    }
    EXPECT_FALSE(nano.isConnected());
    EXPECT_EQ(host.connectionsLost, 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text.rfind("WriteFile failed, the error code is  ", 0), 0u)
        << host.messages[0].text;
}

// A board that stops reading: its line fills, and then a write gives up after the port's write
// time-out instead of holding the window for good. As on Linux the failure is told once, the
// frame is not counted as sent, and the port stays open (the adapter is still there).
TEST_F(Win32Link, AWriteThePortNoLongerTakesGivesUp)
{
    connectTo("Com 10");
    ASSERT_TRUE(nano.isConnected());
    ASSERT_EQ(nano.interfaceFound(), 1);
    ASSERT_TRUE(askScript("STRIPMIXER_STALL_SIGNAL")) << "run through run_under_wine.sh";

    // Fill the line from this side until it takes no more; each block is bounded by the time-out.
    const std::string block(4096, '.');
    int error = 0;
    std::size_t filled = 0;
    for (int i = 0; i < 10000 && error == 0; ++i) {
        std::size_t written = 0;
        error = port.write(nano.portHandle(), reinterpret_cast<const std::uint8_t *>(block.data()),
                           block.size(), written);
        filled += written;
    }
    ASSERT_EQ(error, ERROR_TIMEOUT) << "after " << filled << " bytes";
    EXPECT_FALSE(SystemErrors::isDeviceGone(error));
    EXPECT_EQ(port.checkDevice(nano.portHandle()), 0);

    // Room a frame's worth may come free as the terminal moves its queue along: send frames, as
    // the window would, until one is refused.
    host.messages.clear();
    int sent = 0;
    while (sent < 1000 && nano.SendCommand("91/"))
        ++sent;
    ASSERT_EQ(host.messages.size(), 1u) << "after " << sent << " frames";
    EXPECT_EQ(host.messages[0].text, failureMessage("WriteFile", ERROR_TIMEOUT));
    EXPECT_EQ(host.connectionsLost, 0);
    nano.CloseConnection();
}

// Unplugged while nothing is sent: the window's hang-up watch looks at the device, and that
// look alone must find it gone, once.
TEST_F(Win32Link, ABoardUnpluggedWhileIdleIsNoticedByItsWatch)
{
    connectTo("Com 11");
    ASSERT_TRUE(nano.isConnected());
    ASSERT_EQ(nano.interfaceFound(), 1);
    host.messages.clear();
    ASSERT_EQ(port.checkDevice(nano.portHandle()), 0);
    ASSERT_TRUE(askScript("STRIPMIXER_UNPLUG_SIGNAL")) << "run through run_under_wine.sh";

    int looks = 0;
    while (looks < 200 && nano.watchDevice()) {
        ++looks;
        ::Sleep(25);
    }
    EXPECT_FALSE(nano.isConnected()) << "still connected after " << looks << " looks";
    EXPECT_EQ(host.connectionsLost, 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text.rfind("ReadFile failed, the error code is  ", 0), 0u)
        << host.messages[0].text;
    EXPECT_FALSE(nano.watchDevice());
    EXPECT_EQ(host.messages.size(), 1u);
}

// A driver enters its port in Windows' list of serial ports as its device arrives and takes it
// out as it leaves. Wine fills the list only as its server starts (from the machine's ttys and
// HKLM\Software\Wine\Ports) and never changes it while it runs, so the test does what the
// driver would: the port itself is Wine's dosdevices link, made by run_under_wine.sh.
class DriverOfCom12 {
public:
    static constexpr const wchar_t *kList = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
    static constexpr const wchar_t *kDevice = L"\\Device\\StripMixerTest12";

    static bool arrive()
    {
        const std::wstring port = L"COM12";
        return ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kList, kDevice, REG_SZ, port.c_str(),
                                 static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)))
               == ERROR_SUCCESS;
    }
    static void leave() { ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kList, kDevice); }
};

// Waits (bounded) for the notice and then for the list to say `present` of Com `number`; the
// mount manager may change the list in more than one step.
::testing::AssertionResult noticeThenList(ComPortMapNotice &notice, int number, bool present)
{
    if (::WaitForSingleObject(static_cast<HANDLE>(notice.event()), 10000) != WAIT_OBJECT_0)
        return ::testing::AssertionFailure() << "no notice came for Com " << number;
    for (int i = 0; i < 200; ++i) {
        notice.arm();
        if (announcedComPorts().count(number) == (present ? 1u : 0u))
            return ::testing::AssertionSuccess();
        ::WaitForSingleObject(static_cast<HANDLE>(notice.event()), 50);
    }
    return ::testing::AssertionFailure() << "Com " << number << (present ? " never came" : " never went");
}

TEST(Win32PortMap, APlugAndAnUnplugAreNoticedAndListed)
{
    DriverOfCom12::leave();  // from a run that ended half-way
    ASSERT_EQ(announcedComPorts().count(kPluggedCom), 0u);

    ComPortMapNotice notice;
    ASSERT_TRUE(notice.isValid());
    ASSERT_TRUE(DriverOfCom12::arrive());
    ASSERT_TRUE(noticeThenList(notice, kPluggedCom, true));
    EXPECT_EQ(announcedComPorts().at(kPluggedCom), "\\Device\\StripMixerTest12");

    // The port the notice announced is the board's.
    Win32SerialPort port;
    int error = 0;
    const PortHandleType handle = port.open(kPluggedCom, error);
    EXPECT_NE(handle, kNoPort) << "error " << error;
    port.close(handle);

    DriverOfCom12::leave();
    EXPECT_TRUE(noticeThenList(notice, kPluggedCom, false));
}

TEST(Win32PortMap, TheListNamesOnlyComPorts)
{
    for (const auto &[number, device] : announcedComPorts()) {
        EXPECT_GE(number, kFirstComNumber);
        EXPECT_LE(number, kLastComNumber);
        EXPECT_FALSE(device.empty()) << "Com " << number;
    }
}

}  // namespace
}  // namespace stripmixer
