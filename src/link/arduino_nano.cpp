// The link's state and its port primitives: probing, sending one frame, reading one answer.

#include "arduino_nano.h"

#include <cmath>
#include <utility>

namespace stripmixer {

ArduinoNano::ArduinoNano(SerialPort &port, Clock &clock, LinkHost &host)
    : m_port(port), m_clock(clock), m_host(host)
{
}

std::string failureMessage(const char *operation, int error)
{
    std::string text = std::string(operation) + " failed, the error code is ";
    if (error >= 0)
        text += ' ';
    return text + std::to_string(error);
}

ArduinoNano::ConnectionId ArduinoNano::connection() const
{
    if (!isConnected())
        return 0;
    if (PortHandle != m_connectionHandle) {
        m_connectionHandle = PortHandle;
        m_connection = ++m_connections;
        m_holds = {};
    }
    return m_connection;
}

LinkState ArduinoNano::state() const
{
    if (connection() == 0)
        return LinkState::Closed;
    for (const LinkState kind : {LinkState::Identifying, LinkState::Playing, LinkState::Exchanging}) {
        if (m_holds[static_cast<std::size_t>(kind)] > 0)
            return kind;
    }
    return LinkState::Ready;
}

ArduinoNano::Hold::Hold(ArduinoNano &link, LinkState kind)
    : m_link(link), m_kind(kind), m_connection(link.connection())
{
    if (m_connection == 0)
        return;
    ++m_link.m_holds[static_cast<std::size_t>(m_kind)];
    m_link.publishState();
}

ArduinoNano::Hold::~Hold()
{
    // A connection closed meanwhile took its holds with it; a new one has its own.
    if (!m_link.isOn(m_connection))
        return;
    --m_link.m_holds[static_cast<std::size_t>(m_kind)];
    m_link.publishState();
}

void ArduinoNano::publishState()
{
    const LinkState now = state();
    const bool changed = now != m_shownState;
    if (changed) {
        m_shownState = now;
        m_host.SetStatus(static_cast<int>(shownStatus(now)));
    }
    if (now == LinkState::Closed)
        m_readyMessage.clear();
    else if (now == LinkState::Ready && !m_readyMessage.empty())
        m_host.messageBox(std::exchange(m_readyMessage, {}));
    // Told after the message, so clicks put off meanwhile wait until it has been read; a
    // change during the message has been told already.
    if (changed && state() == now)
        m_host.linkStateChanged(now);
}

bool ArduinoNano::PortExists(int number)
{
    int error = 0;
    return PortExists(number, error);
}

bool ArduinoNano::PortExists(int number, int &error)
{
    // The port's own probe: it leaves a port that another program uses as it was.
    error = m_port.probe(number);
    return error == 0;
}

void ArduinoNano::adoptPort(PortHandleType handle)
{
    PortHandle = handle;
    m_conversation.clear();
    // Whatever it was told before is not known: it has what it has at power-up, as far as the
    // link can say.
    boardRestarted();
}

bool ArduinoNano::SendCommand(const std::string &text)
{
    return send(text, false);
}

bool ArduinoNano::send(const std::string &text, bool owned)
{
    CommandText = text;
    m_lastSendFailed = true;
    m_lastFrame = 0;
    const bool fits = CommandText.size() <= m_txBuffer.size();
    if (fits) {
        for (std::size_t i = 0; i < CommandText.size(); ++i)
            m_txBuffer[i] = static_cast<std::uint8_t>(CommandText[i]);
    }

    m_host.appendToLog(CommandText);

    if (PortHandle == kNoPort)
        return false;

    // The sketch's buffer holds no more than ours: a longer frame would be cut off there.
    if (!fits) {
        m_host.messageBox("The command " + CommandText + " is too long to send.");
        return false;
    }

    // "82/" is never followed by a read: whatever the board says to it waits for the next one.
    const bool brightness = frameCode(CommandText) == Cmd::Brightness;
    m_answerLeftForNextRead = brightness;

    std::size_t written = 0;
    if (const int error = m_port.write(PortHandle, m_txBuffer.data(), CommandText.size(), written)) {
        reportIoFailure("WriteFile", error);
        return false;
    }
    if (written != CommandText.size())
        return false;

    m_lastFrame = m_conversation.expect(CommandText, owned);
    // The board answers "82/" only if it is one that does: what went out is what it has.
    if (brightness)
        m_record.brightness = static_cast<int>(frameArgument(CommandText));
    m_lastSendFailed = false;
    return true;
}

bool ArduinoNano::sendForAnswer(const std::string &text)
{
    m_lastSendFailed = true;
    const bool wasConnected = isConnected();
    takeStaleInput();
    // A device found gone while its tail was read has reset the window: nothing to send into.
    if (wasConnected && !isConnected())
        return false;
    return send(text, true);
}

namespace {

// Every answer of the sketch ends with CR LF.
bool endsWithLineEnd(const std::string &text)
{
    return !text.empty() && text.back() == '\n';
}

// Enough empty reads to cover `seconds` at the port's 20 ms each, twice over: the clock bounds
// the reading, this only stops it where the clock does not move.
int emptyReadLimit(double seconds)
{
    return 2 * static_cast<int>(std::ceil(seconds * 1000 / kReadTotalTimeoutMs)) + 1;
}

}  // namespace

void ArduinoNano::readWhole(std::string &text, double patience)
{
    const double start = m_clock.now();
    double lastByte = start;
    int emptyReads = 0;
    while (isConnected() && text.size() < ReadBound::MaxText) {
        std::size_t received = 0;
        const int error = m_port.read(PortHandle, m_rxBuffer.data(), m_rxBuffer.size(), received);
        if (received > m_rxBuffer.size())
            received = m_rxBuffer.size();
        // Byte for character: NUL and 0x80 … 0xFF travel unchanged.
        text.append(reinterpret_cast<const char *>(m_rxBuffer.data()), received);
        if (error) {
            // What came before the failure is still an answer; a lost device has let go already.
            reportIoFailure("ReadFile", error);
            return;
        }
        const double now = m_clock.now();
        if (received > 0) {
            lastByte = now;
            emptyReads = 0;
            if (endsWithLineEnd(text))
                return;
            continue;
        }
        ++emptyReads;
        if (text.empty()) {
            if (now - start >= patience || emptyReads >= emptyReadLimit(patience))
                return;
        } else if (now - lastByte >= ReadBound::PartialAnswer
                   || emptyReads >= emptyReadLimit(ReadBound::PartialAnswer)) {
            return;  // a line end that never comes: take the answer as it is
        }
    }
}

void ArduinoNano::ReadAnswer()
{
    readAnswer(0);
}

void ArduinoNano::readAnswer(double patience)
{
    // Polling loops call this on every pass: a closed port must stay quiet, not fail each time.
    if (PortHandle == kNoPort)
        return;

    AnswerText.clear();
    readWhole(AnswerText, patience);
    if (!isConnected())
        return;  // the device went away; the window has reset itself
    if (AnswerText.empty())
        return;

    m_host.appendToLog(AnswerText);
    dispatchAnswers(AnswerText);
}

void ArduinoNano::takeStaleInput()
{
    if (!isConnected() || m_answerLeftForNextRead)
        return;
    std::string stale;
    while (stale.size() < ReadBound::MaxText) {
        std::size_t received = 0;
        const int error = m_port.readQueued(PortHandle, m_rxBuffer.data(), m_rxBuffer.size(), received);
        if (received > m_rxBuffer.size())
            received = m_rxBuffer.size();
        stale.append(reinterpret_cast<const char *>(m_rxBuffer.data()), received);
        // The frame's own write or read meets the same failure and reports it, once.
        if (error)
            break;
        if (received == 0)
            break;
    }
    // The rest of a torn answer may still be on its way.
    if (!stale.empty() && !endsWithLineEnd(stale))
        readWhole(stale, 0);
    if (stale.empty() || !isConnected())
        return;
    // Logged and acted on like any answer, but the status is left to the exchange that follows.
    m_host.appendToLog(stale);
    dispatchAnswers(stale);
}

void ArduinoNano::CloseConnection()
{
    // Never close a handle twice: the number may already belong to another file.
    if (PortHandle != kNoPort)
        m_port.close(PortHandle);
    PortHandle = kNoPort;
    m_connectionHandle = kNoPort;
    m_holds = {};
    m_conversation.clear();
    BreakRequested = 0;
    publishState();
}

bool ArduinoNano::watchDevice()
{
    if (!isConnected())
        return false;
    const int error = m_port.checkDevice(PortHandle);
    if (error == 0)
        return true;
    // Whatever the check failed with, the port cannot be trusted any more: let it go rather than
    // fail again at every tick.
    CloseConnection();
    m_host.connectionLost();
    m_host.messageBox(failureMessage("ReadFile", error));
    return false;
}

void ArduinoNano::reportIoFailure(const char *operation, int error)
{
    // Let go of a vanished device before the message box runs other handlers, so none of them
    // touches the dead port, the window already shows the truth and this message comes once.
    if (SystemErrors::isDeviceGone(error)) {
        CloseConnection();
        m_host.connectionLost();
    }
    m_host.messageBox(failureMessage(operation, error));
}

}  // namespace stripmixer
