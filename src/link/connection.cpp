// Connecting to the board and making sense of its answers.

#include "arduino_nano.h"
#include "com_ports.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#endif

namespace stripmixer {

namespace {

constexpr std::uint32_t kDefaultBaudRate = 115200;
constexpr const char *kWrongSketchTitle = "Verkeerde programma in Arduino geladen.";

// The line of the wrong-sketch message that names what the board runs instead.
const char *wrongSketchLine(std::string_view code)
{
    if (code == Answer::TestSketch || code == Answer::TestSketch2)
        return "Test Arduino Nano staat in de Arduino.";
    if (code == Answer::Tm1638)
        return "TM1638 staat in de Arduino.";
    if (code == Answer::LightOrgan)
        return "Het Lichtorgel staat in de Arduino.";
    return nullptr;
}


}  // namespace

short comNumberFromText(std::string_view text)
{
    if (text.size() < 4)
        return 0;
    const double number = leadingNumber(text.substr(3, 4));
    return static_cast<short>(std::trunc(number));
}

std::uint32_t baudRateFromText(std::string_view text)
{
    if (text == "Baud Rate")
        return kDefaultBaudRate;
    const double rate = std::round(leadingNumber(text));
    if (rate < 1 || rate > kHighestBaudRate)
        return 0;
    return static_cast<std::uint32_t>(rate);
}

std::string baudRateProblem(std::string_view text)
{
    if (baudRateFromText(text) != 0)
        return {};
    const std::string quoted = "The baud rate \"" + std::string(text) + "\" ";
    const std::string keeps = "; the port keeps its present rate.";
    // leadingNumber reads "no digits" as 0, so look for the digits themselves.
    std::size_t i = text.find_first_not_of(" \t");
    if (i != std::string_view::npos && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i < text.size() && text[i] == '.')
        ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return quoted + "is not a number" + keeps;
    if (leadingNumber(text) > kHighestBaudRate)
        return quoted + "is above " + std::to_string(kHighestBaudRate)
               + ", the highest rate the port takes" + keeps;
    return quoted + "is too low: a rate is at least 1 baud" + keeps;
}

std::string permissionHint(int comNumber)
{
    std::string device = comDevicePath(comNumber);
    if (device.empty())
        return "Access to the port was refused.";
#ifndef _WIN32
    // The device itself, not a COM folder's link to it: that is what the permissions belong to.
    if (char *resolved = ::realpath(device.c_str(), nullptr)) {
        device = resolved;
        std::free(resolved);
    }
    struct stat info {};
    if (::stat(device.c_str(), &info) == 0) {
        constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
        constexpr mode_t kOthersReadWrite = S_IROTH | S_IWOTH;
        // Open to everyone, yet refused: no group can help with that.
        if ((info.st_mode & kOthersReadWrite) == kOthersReadWrite)
            return "Access to " + device + " was refused.";
        // A group is worth joining only when its members may read and write the device.
        if ((info.st_mode & kGroupReadWrite) == kGroupReadWrite) {
            const group *members = ::getgrgid(info.st_gid);
            const std::string name = members ? members->gr_name : std::to_string(info.st_gid);
            return "Access to " + device + " was refused. Add your user to the group " + name
                   + " (sudo usermod -aG " + name + " $USER), then log out and in again.";
        }
        const passwd *owner = ::getpwuid(info.st_uid);
        const std::string name = owner ? owner->pw_name : std::to_string(info.st_uid);
        return "Access to " + device + " was refused: its permissions refuse everyone but its owner ("
               + name + "), so joining a group would not help.";
    }
#endif
    return "Access to " + device + " was refused.";
}

std::string comFolderRefusal()
{
    const std::string folder = unreadableComFolder();
    if (folder.empty())
        return {};
    return "The COM folder " + folder + " cannot be read, so none of its ports can be opened.";
}

std::string ArduinoNano::openFailureMessage(int error) const
{
    if (SystemErrors::isMissingDevice(error))
        return "The serial port does not exist";
    if (SystemErrors::isInUse(error))
        return "The serial port is used by another program";
    std::string text = failureMessage("CreateFile", error);
    if (SystemErrors::isPermissionDenied(error))
        text += '\r' + permissionHint(PortNumber);
    return text;
}

ArduinoNano::ConnectionId ArduinoNano::OpenConnection()
{
    m_host.showSearchWindow();

    // The Connect button reads the number the same way, so both agree on typed texts.
    PortNumber = comNumberFromText(m_host.portComboText());

    // The board restarts as the port opens: whatever brightness it had been sent is gone.
    m_boardBrightness = -1;
    int error = 0;
    PortHandle = m_port.open(PortNumber, error);
    if (PortHandle == kNoPort) {
        m_host.hideSearchWindow();
        m_host.messageBox(openFailureMessage(error));
        return 0;
    }
    m_connectionHandle = kNoPort;  // a new connection, whatever number the handle has
    const ConnectionId id = connection();
    m_unanswered.clear();
    Hold identifying(*this, LinkState::Identifying);

    const std::string baudText = m_host.baudComboText();
    const std::uint32_t baudRate = baudRateFromText(baudText);
    if (baudRate == 0) {
        // Nothing sensible to set: say so, and try the board at the rate the port already has.
        m_host.messageBox(baudRateProblem(baudText));
    } else if (const int configureError = m_port.configure(PortHandle, baudRate)) {
        m_host.messageBox(failureMessage("SetCommState", configureError));
    }

    if (const int timeoutsError = m_port.setReadTimeouts(PortHandle)) {
        m_host.messageBox(failureMessage("SetCommTimeouts", timeoutsError));
        // Without read time-outs every read could block: give the port up now, once.
        CloseConnection();
        m_host.hideSearchWindow();
        return 0;
    }

    // The board restarts when the port opens; give it time to come up. Disconnect may end
    // this connection meanwhile, and Connect begin another.
    m_clock.PauseWithEvents(Wait::BeforeIdentify);
    if (!isOn(id)) {
        if (!isConnected())
            m_host.hideSearchWindow();
        return 0;
    }

    m_wrongSketchShown = false;
    sendForAnswer(frame(Cmd::Identify));
    // At once, but patiently: an adapter may hold the answer back or hand it over in pieces.
    readAnswer(ReadBound::Identify);

    InitConnection();
    return isOn(id) ? id : 0;
}

std::string ArduinoNano::noAnswerMessage() const
{
    return "No answer from the board on Com " + std::to_string(PortNumber)
           + ": is StripMixer_Effects_01 uploaded, and the rate right?";
}

bool ArduinoNano::identifyAgain(double patience)
{
    const ConnectionId id = connection();
    Hold identifying(*this, LinkState::Identifying);
    const std::uint64_t identified = m_identified;
    sendForAnswer(frame(Cmd::Identify));
    const double deadline = m_clock.now() + patience;
    // A board still playing answers once its effect has ended; the reads pace this loop.
    while (isOn(id)) {
        ReadAnswer();
        if (m_identified != identified || m_clock.now() >= deadline)
            break;
        m_clock.processEvents();
    }
    return isOn(id) && m_identified != identified;
}

bool ArduinoNano::awaitAnswer(double seconds, Waiting waiting)
{
    const ConnectionId id = connection();
    if (id == 0 || m_lastSendFailed)
        return false;
    const std::uint64_t answersBefore = m_answersAtSend;
    const std::string awaited = m_awaited;
    Hold exchanging(*this, LinkState::Exchanging);
    if (waiting == Waiting::WithEvents)
        m_clock.PauseWithEvents(seconds);  // a handler run meanwhile may close the port
    else
        m_clock.Pause(seconds);
    if (!isOn(id))
        return false;
    // While the board plays an effect it answers only afterwards: the run judges its silence.
    const bool mustAnswer = state() != LinkState::Playing;
    if (mustAnswer && answersBefore == m_answers)
        readAnswer(kAnswerMargin);
    else
        ReadAnswer();
    if (!isOn(id))
        return false;
    if (!mustAnswer || m_answers != answersBefore)
        return true;
    m_unanswered = awaited;
    // While the board is being identified its identification says what went wrong.
    if (state() != LinkState::Identifying)
        recoverUnanswered(awaited, seconds + kAnswerMargin);
    return false;
}

void ArduinoNano::recoverUnanswered(const std::string &text, double waited)
{
    const ConnectionId id = connection();
    const std::string what = "The board on Com " + std::to_string(PortNumber) + " did not answer \""
                             + text + "\" within " + formatNumber(waited) + " s";
    bool restored = false;
    {
        Hold identifying(*this, LinkState::Identifying);
        restored = identifyAgain(ReadBound::Identify) && restoreBoard();
        if (restored)
            SendCommand(frame(Cmd::Brightness, m_host.brightnessValue()));
    }
    if (!isOn(id))
        return;  // let go meanwhile: that has said what it had to
    if (restored) {
        // Said once the handler that waited has let go, so "Ready" shows beneath it.
        m_readyMessage = what + ". Asked who it is, it answered, and StripMixer has sent it the "
                                "window's colour, speed and brightness again.";
        publishState();
        return;
    }
    CloseConnection();
    m_host.connectionLost();
    m_host.messageBox(what + ", nor when asked who it is: StripMixer has let the port go.\r\r"
                      + noAnswerMessage());
}

bool ArduinoNano::exchange(const std::string &text, double seconds, Waiting waiting)
{
    if (!sendForAnswer(text))
        return false;
    return awaitAnswer(seconds, waiting);
}

void ArduinoNano::InitConnection()
{
    const ConnectionId id = connection();
    if (InterfaceFound == 1 && id != 0) {
        const bool restored = restoreBoard();
        m_host.hideSearchWindow();
        if (restored || !isOn(id))
            return;
        // It said who it is, then fell silent.
        const std::string unanswered = m_unanswered;
        m_host.showDisconnected();
        CloseConnection();
        m_host.messageBox("The board on Com " + std::to_string(PortNumber) + " did not answer \""
                          + unanswered + "\" while it was being connected.\r\r" + noAnswerMessage());
        return;
    }
    const bool stillOpen = isConnected();
    m_host.showDisconnected();
    CloseConnection();
    m_host.hideSearchWindow();
    // A wrong sketch has said so already; a device that went has had its message.
    if (stillOpen && !m_wrongSketchShown)
        m_host.sketchMissingMessage(noAnswerMessage(), PortNumber);
}

bool ArduinoNano::restoreBoard()
{
    const ConnectionId id = connection();
    Hold identifying(*this, LinkState::Identifying);
    m_unanswered.clear();
    // Each step stops short once the board has gone or left a step unanswered.
    bool alive = exchange(frame(Cmd::GetNumPixels), Wait::HandshakeNumPixels);
    if (alive)
        m_host.showConnected();

    struct Component {
        int command;
        int position;
        short &lastSent;
        double wait;
    };
    const Component components[] = {
        {Cmd::Red, m_host.redPosition(), LastRed, Wait::HandshakeColor},
        {Cmd::Green, m_host.greenPosition(), LastGreen, Wait::HandshakeColor},
        {Cmd::Blue, m_host.bluePosition(), LastBlue, Wait::HandshakeBlue},
    };
    for (const Component &c : components) {
        if (!alive)
            break;
        const int value = 255 - c.position;
        if (!sendForAnswer(frame(c.command, value))) {
            alive = false;
            break;
        }
        c.lastSent = static_cast<short>(value);
        alive = awaitAnswer(c.wait);
    }

    if (alive && exchange(frame(Cmd::Reset), Wait::HandshakeReset)) {
        m_host.clearPixelDisplay();
        alive = exchange(frame(Cmd::Delay, 500 - m_host.waitValue()), Wait::HandshakeDelay);
    } else {
        alive = false;
    }
    return alive && isOn(id);
}

void ArduinoNano::dispatchAnswers(std::string_view text)
{
    // A sketch that keeps printing its signature fills a read with lines: one message says it.
    bool wrongSketchSaid = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view answer = end == std::string_view::npos ? text : text.substr(0, end + 1);
        text.remove_prefix(answer.size());
        // A line end left over from an answer read before belongs to no answer.
        const std::size_t start = answer.find_first_not_of("\r\n");
        if (start == std::string_view::npos)
            continue;
        answer.remove_prefix(start);
        dispatchAnswer(answer, wrongSketchSaid);
    }
}

void ArduinoNano::dispatchAnswer(std::string_view answer, bool &wrongSketchSaid)
{
    const std::string_view code = answer.substr(0, 2);
    ++m_answers;

    if (code == Answer::NumPixels) {
        const std::string_view digits = answer.size() > 2 ? answer.substr(2, 6) : std::string_view{};
        m_host.showNumPixels(formatNumber(leadingNumber(digits)));
    } else if (code == Answer::EffectDone) {
        ++m_effectsDone;
        m_host.clearEffectInfo();
    } else if (code == Answer::Identified) {
        ++m_identified;
        m_host.unloadSearchWindow();
        InterfaceFound = 1;
    } else if (code == Answer::Done) {
        // The sketch's "done" for colours, pixels and the speed: nothing to show.
    } else if (const char *line = wrongSketchLine(code)) {
        ++m_unexpected;
        m_lastUnexpected = std::string(code);
        m_wrongSketchShown = true;
        if (!std::exchange(wrongSketchSaid, true)) {
            m_host.sketchMissingMessage(std::string("Er is een Arduino gevonden maar het verkeerde .ino bestand "
                                          "staat daar in.\r\r")
                                  + line
                                  + "\r\rVoor dit programma moet StripMixer_Effects_01 in de Arduino "
                                    "staan.\r\rInformatie staat op "
                                  + kPublisherAddress + "/Arduino",
                              PortNumber, MessageIcon::Critical, kWrongSketchTitle);
        }
    } else {
        // "ER" to a well-formed frame, letters that answer nothing, a garbled line.
        ++m_unexpected;
        std::string_view shown = answer;
        while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n'))
            shown.remove_suffix(1);
        m_lastUnexpected = std::string(shown);
    }
}

}  // namespace stripmixer
