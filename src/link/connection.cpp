// Connecting to the board and making sense of its answers.

#include "arduino_nano.h"
#include "com_ports.h"

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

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

bool ArduinoNano::configurePort()
{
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
        return false;
    }
    return true;
}

void ArduinoNano::boardRestarted()
{
    // The sketch starts black, at its own delay and length; no brightness sent yet.
    const int lastEffect = m_record.lastEffect;
    m_record = BoardRecord{};
    m_record.lastEffect = lastEffect;
    m_pixelLit = {};
    m_boardBusyUntil = 0;
}

ArduinoNano::ConnectionId ArduinoNano::OpenConnection()
{
    m_host.showSearchWindow();

    // The Connect button reads the number the same way, so both agree on typed texts.
    PortNumber = comNumberFromText(m_host.portComboText());

    // The board restarts as the port opens: whatever it had been sent is gone.
    boardRestarted();
    m_conversation.clear();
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

    if (!configurePort())
        return 0;

    // The board restarts when the port opens; give it time to come up. Disconnect may end
    // this connection meanwhile, and Connect begin another.
    m_clock.PauseWithEvents(Wait::BeforeIdentify);
    if (!isOn(id)) {
        if (!isConnected())
            m_host.hideSearchWindow();
        return 0;
    }

    m_wrongSketchShown = false;
    const Conversation::Id identify = sendForAnswer(frame(Cmd::Identify)) ? m_lastFrame : 0;
    // At once, but patiently: an adapter may hold the answer back or hand it over in pieces.
    readAnswer(ReadBound::Identify);
    m_conversation.forget(identify);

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
    const Conversation::Id identify = sendForAnswer(frame(Cmd::Identify)) ? m_lastFrame : 0;
    const double deadline = m_clock.now() + patience;
    // A board still playing answers once its effect has ended; the reads pace this loop.
    while (isOn(id)) {
        ReadAnswer();
        if (m_identified != identified || m_clock.now() >= deadline)
            break;
        m_clock.processEvents();
    }
    m_conversation.forget(identify);
    return isOn(id) && m_identified != identified;
}

void ArduinoNano::readFor(Conversation::Id awaited, double patience)
{
    const double deadline = m_clock.now() + patience;
    readAnswer(patience);
    // An answer this frame cannot have came first: what it awaits may still follow.
    while (isConnected() && m_conversation.awaiting(awaited) && m_clock.now() < deadline)
        readAnswer(deadline - m_clock.now());
}

bool ArduinoNano::awaitAnswer(double seconds, Waiting waiting)
{
    const ConnectionId id = connection();
    m_takenAnswer.clear();
    if (id == 0 || m_lastSendFailed)
        return false;
    const Conversation::Id awaited = m_lastFrame;
    const std::string frameText = m_conversation.frame(awaited);
    const std::uint64_t unexpected = m_unexpected;
    Hold exchanging(*this, LinkState::Exchanging);
    if (waiting == Waiting::WithEvents)
        m_clock.PauseWithEvents(seconds);  // a handler run meanwhile may close the port
    else
        m_clock.Pause(seconds);
    if (!isOn(id))
        return false;
    // While the board plays an effect it answers only afterwards: its answer is taken then,
    // and the run judges the board's silence.
    if (state() == LinkState::Playing) {
        if (m_conversation.awaiting(awaited))
            ReadAnswer();
        m_takenAnswer = firstAnswerCode(m_conversation.answer(awaited));
        m_conversation.forget(awaited);
        return isOn(id);
    }
    if (m_conversation.awaiting(awaited))
        readFor(awaited, kAnswerMargin);
    if (!isOn(id))
        return false;
    const bool taken = m_conversation.taken(awaited);
    m_takenAnswer = firstAnswerCode(m_conversation.answer(awaited));
    m_conversation.forget(awaited);
    if (taken)
        return true;
    m_unanswered = frameText;
    m_unansweredWith = m_unexpected != unexpected ? m_lastUnexpected : std::string();
    // While the board is being identified its identification says what went wrong.
    if (state() != LinkState::Identifying) {
        Lost lost;
        lost.frame = frameText;
        lost.waited = seconds + kAnswerMargin;
        if (m_unexpected != unexpected) {
            lost.why = Lost::Why::Unexpected;
            lost.answer = m_lastUnexpected;
        }
        recover(lost);
    }
    return false;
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
        // It said who it is, then fell silent, or said what answers nothing.
        const std::string left = leftUnanswered();
        m_host.showDisconnected();
        CloseConnection();
        m_host.messageBox("The board on Com " + std::to_string(PortNumber) + " said who it is, then "
                          + left + " while it was being connected. StripMixer has let the port go.");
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
    m_unansweredWith.clear();
    // Each step stops short once the board has gone or left a step unanswered.
    bool alive = exchange(frame(Cmd::GetNumPixels), Wait::HandshakeNumPixels);
    if (alive)
        m_host.showConnected();

    const Colour colour{255 - m_host.redPosition(), 255 - m_host.greenPosition(), 255 - m_host.bluePosition()};
    alive = alive && SendColors(colour, Components::All,
                                {Wait::HandshakeColor, Wait::HandshakeColor, Wait::HandshakeBlue});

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
    std::vector<std::string_view> answers;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view answer = end == std::string_view::npos ? text : text.substr(0, end + 1);
        text.remove_prefix(answer.size());
        // A line end left over from an answer read before belongs to no answer.
        const std::size_t start = answer.find_first_not_of("\r\n");
        if (start == std::string_view::npos)
            continue;
        answer.remove_prefix(start);
        answers.push_back(answer);
    }
    // A sketch that keeps printing its signature fills a read with lines: one message says it.
    bool wrongSketchSaid = false;
    for (std::size_t i = 0; i < answers.size(); ++i)
        dispatchAnswer(answers[i], answers.size() - 1 - i, wrongSketchSaid);
}

void ArduinoNano::recordAnswer(const std::string &sent, AnswerKind kind)
{
    const int code = frameCode(sent);
    const long argument = frameArgument(sent);
    if (kind == AnswerKind::EffectDone && code == Cmd::Reset) {
        // Every LED off.
        for (BoardRecord::Pixel &pixel : m_record.pixels)
            pixel = {};
        m_host.boardChanged();
        return;
    }
    if (kind != AnswerKind::Done)
        return;
    switch (code) {
    case Cmd::Red: m_record.red = static_cast<int>(argument); break;
    case Cmd::Green: m_record.green = static_cast<int>(argument); break;
    case Cmd::Blue: m_record.blue = static_cast<int>(argument); break;
    case Cmd::Delay: m_record.delay = static_cast<int>(argument); break;
    case Cmd::Brightness: m_record.brightness = static_cast<int>(argument); break;
    case Cmd::SetPixel:
        if (argument >= 0 && argument < BoardRecord::kShownPixels) {
            const bool lit = m_pixelLit[static_cast<std::size_t>(argument)];
            m_record.pixels[static_cast<std::size_t>(argument)] =
                lit ? BoardRecord::Pixel{true, m_record.red, m_record.green, m_record.blue} : BoardRecord::Pixel{};
            m_host.boardChanged();
        }
        break;
    default: break;
    }
}

void ArduinoNano::dispatchAnswer(std::string_view answer, std::size_t answersLeft, bool &wrongSketchSaid)
{
    const std::string_view code = answer.substr(0, 2);
    const AnswerKind kind = answerKind(code);
    ++m_answers;
    std::string_view shown = answer;
    while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n'))
        shown.remove_suffix(1);

    // Taken by the oldest frame that awaits an answer of its kind, wherever it stands in the read.
    if (const Conversation::Id taker = m_conversation.take(kind, shown, answersLeft)) {
        recordAnswer(m_conversation.frame(taker), kind);
    } else {
        // No frame can have it: it answers nothing, and says nothing of the board.
        ++m_unexpected;
        m_lastUnexpected = std::string(shown);
    }

    if (code == Answer::NumPixels) {
        const std::string_view digits = answer.size() > 2 ? answer.substr(2, 6) : std::string_view{};
        const double count = leadingNumber(digits);
        m_record.numPixels = count >= kMinPixels && count <= kMaxPixels ? static_cast<int>(count) : -1;
        m_host.showNumPixels(formatNumber(count));
    } else if (code == Answer::EffectDone) {
        ++m_effectsDone;
        m_host.clearEffectInfo();
    } else if (code == Answer::Identified) {
        ++m_identified;
        m_host.unloadSearchWindow();
        InterfaceFound = 1;
    } else if (const char *line = wrongSketchLine(code)) {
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
    }
}

}  // namespace stripmixer
