#pragma once

// The controller link: the one serial port the program uses and the state of the conversation
// with the board. It reaches the window only through LinkHost and waits only through Clock.

#include "clock.h"
#include "link_host.h"
#include "link_state.h"
#include "protocol.h"
#include "serial_port.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace stripmixer {

// The publisher's address, in the status bar and in the wrong-sketch message.
inline constexpr const char *kPublisherAddress = "www.halvorne.example";

// The Com number in a port list entry "Com 7": the leading number from the fourth character on
// (up to four characters), 0 for "Not found" and anything else that holds no number.
short comNumberFromText(std::string_view text);

// What to do when opening Com `comNumber` was refused for want of permission: the device and
// the group to join.
std::string permissionHint(int comNumber);
// Said once instead of a hint per port when the COM folder itself cannot be read; "" otherwise.
std::string comFolderRefusal();

// Outside an effect run every frame but "82/" has an answer: one not read within the frame's
// wait is read for this much longer before the frame counts as unanswered.
inline constexpr double kAnswerMargin = 1.0;

// The highest rate a port is asked to take.
inline constexpr std::uint32_t kHighestBaudRate = 4'000'000;

// The rate a baud list text stands for: "Baud Rate" means 115200; 0 when the text is no rate.
std::uint32_t baudRateFromText(std::string_view text);
// What is wrong with a baud list text that gives no rate, as the user is told; "" for a rate.
std::string baudRateProblem(std::string_view text);

class ArduinoNano {
public:
    ArduinoNano(SerialPort &port, Clock &clock, LinkHost &host);

    ArduinoNano(const ArduinoNano &) = delete;
    ArduinoNano &operator=(const ArduinoNano &) = delete;

    // Link state. "Connected" always means PortHandle != kNoPort.
    PortHandleType PortHandle = kNoPort;
    short PortNumber = 0;
    std::string CommandText;
    std::string AnswerText;
    short InterfaceFound = 0;   // 1 after the board answered "AC"
    short BreakRequested = 0;   // -1 while a Break is pending
    short LastEffect = 0;
    short LastRed = 0;
    short LastGreen = 0;
    short LastBlue = 0;

    bool isConnected() const { return PortHandle != kNoPort; }

    // Each opened port is a connection of its own, numbered from 1; 0 while none is open. A
    // wait that began on one connection checks it is still on that one, not merely on a port.
    using ConnectionId = std::uint64_t;
    ConnectionId connection() const;
    bool isOn(ConnectionId id) const { return id != 0 && id == connection(); }

    // The one state of the link (see link_state.h); the status strip shows it.
    LinkState state() const;

    // Holds the link in `kind` (Identifying, Exchanging or Playing) for the life of the object,
    // on the connection open when it was made. Holds nest; the strongest one held is the state,
    // Ready when none is. A hold on a connection that has closed since ends as nothing.
    class Hold {
    public:
        Hold(ArduinoNano &link, LinkState kind);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        ArduinoNano &m_link;
        LinkState m_kind;
        ConnectionId m_connection;
    };

    // True when Com `number` can be opened now; the port is closed again at once. The second
    // form also tells why a port did not open.
    bool PortExists(int number);
    bool PortExists(int number, int &error);

    // Logs CommandText and writes the frame if a port is open. True when every byte went out;
    // what a frame sets on the board is recorded only then.
    bool SendCommand();
    // Puts `text` into CommandText and sends it.
    bool SendCommand(const std::string &text);

    // Reads what the board sent: one read of up to 20 bytes, and while the text ends inside an
    // answer (no CR LF yet), more reads until the line end comes or ReadBound::PartialAnswer
    // passes without a byte. A read that brings nothing returns after the port's 20 ms. A
    // non-empty text is logged as one entry and every answer in it is dispatched in order.
    void ReadAnswer();

    // Sends `text` as a frame whose answer the next read is for. Input that came earlier and was
    // never read (a late answer, a torn tail) is logged and dispatched first, so it cannot pass
    // for that answer; after "82/", whose answer the design leaves for the next read, it stays.
    // False when the frame did not go out whole.
    bool sendForAnswer(const std::string &text);

    void CloseConnection();

    // The hang-up watch: with a port open, asks whether its device is still there (taking no
    // byte), and when it has gone does what a failed read does. False once no port is open.
    bool watchDevice();

    // Opens, configures and identifies the port chosen in the window, then brings the strip to
    // the window's colour and speed. Returns the connection made, or 0 when none is left open
    // (the port refused, no "AC", Disconnect meanwhile).
    ConnectionId OpenConnection();
    void InitConnection();

    enum class Waiting { Blocking, WithEvents };
    // One exchange as the handlers make it: send `frame`, wait `seconds`, read. Returns false
    // when the exchange did not come off (the port gone or changed, the write failed, no
    // answer), so callers stop instead of going on as if the board had it.
    //
    // Outside an effect run an answer must come: when none has within the wait and
    // ReadBound::Answer more, the user is told which frame on which port went unanswered, and the
    // board is identified again and given the window's state, or let go.
    bool exchange(const std::string &frame, double seconds, Waiting waiting = Waiting::Blocking);
    // The wait and the read of an exchange whose frame has been sent.
    bool awaitAnswer(double seconds, Waiting waiting = Waiting::Blocking);

    // After the board may have restarted: asks it who it is again and reads, window events
    // running, until it answers "AC" or `patience` seconds pass. A board still playing an effect
    // answers once the effect has ended. False when it did not identify itself or the port went.
    bool identifyAgain(double patience);
    // Connect's steps after identification: strip length, colour, reset, speed. False when a
    // step did not come off; unansweredFrame() then names a step the board left unanswered.
    bool restoreBoard();
    // The frame of the last exchange the board did not answer in time, while identifying it.
    const std::string &unansweredFrame() const { return m_unanswered; }
    // The delay of the last "80/" sent (the sketch's own start-up delay before any).
    int boardDelay() const { return m_boardDelay; }
    // The brightness of the last "82/" sent since the port was opened; -1 before the first.
    int boardBrightness() const { return m_boardBrightness; }
    // What a board that does not identify itself on the open port is told.
    std::string noAnswerMessage() const;

    // Answers dispatched so far, by kind: effect runs wait on these rather than on the status,
    // which any nested exchange changes.
    std::uint64_t answerCount() const { return m_answers; }
    std::uint64_t effectDoneCount() const { return m_effectsDone; }
    // Answers that answer nothing the window sends ("ER", unknown letters, a garbled line).
    std::uint64_t unexpectedCount() const { return m_unexpected; }
    const std::string &lastUnexpected() const { return m_lastUnexpected; }

    SerialPort &port() { return m_port; }
    Clock &clock() { return m_clock; }

private:
    friend class Hold;
    // Tells the window when the state it shows has changed.
    void publishState();
    // After a frame the board left unanswered outside a run: identifies it again and restores
    // it, or lets the port go, then says so once.
    void recoverUnanswered(const std::string &frame, double waited);
    // Reads on into `text` as ReadAnswer describes; while `text` is empty, for up to `patience`
    // seconds (0: one read).
    void readWhole(std::string &text, double patience);
    // ReadAnswer, waiting up to `patience` seconds for the first byte.
    void readAnswer(double patience);
    // Input that came before the frame about to be sent, into the log and dispatched.
    void takeStaleInput();
    // Each answer of `text` in turn, by its first two characters.
    void dispatchAnswers(std::string_view text);
    // `wrongSketchSaid`: the wrong-sketch message has been shown for this read already.
    void dispatchAnswer(std::string_view answer, bool &wrongSketchSaid);
    std::string openFailureMessage(int error) const;
    // A failed read or write: says so once, and lets go of a device that has gone.
    void reportIoFailure(const char *operation, int error);

    SerialPort &m_port;
    Clock &m_clock;
    LinkHost &m_host;
    std::array<std::uint8_t, kMaxFrameLength> m_txBuffer{};
    std::array<std::uint8_t, kReadSize> m_rxBuffer{};
    bool m_answerLeftForNextRead = false;  // the last frame was "82/"
    bool m_wrongSketchShown = false;
    int m_boardDelay = kInitialDelay;
    int m_boardBrightness = -1;
    std::uint64_t m_answers = 0;
    std::uint64_t m_effectsDone = 0;
    std::uint64_t m_identified = 0;
    std::uint64_t m_unexpected = 0;
    std::string m_lastUnexpected;
    // The open connection's number and the handle it has; a handle put into PortHandle by other
    // means than OpenConnection is a connection of its own too.
    mutable ConnectionId m_connection = 0;
    mutable ConnectionId m_connections = 0;
    mutable PortHandleType m_connectionHandle = kNoPort;
    mutable std::array<int, kLinkStates> m_holds{};  // holds on the open connection, by LinkState
    LinkState m_shownState = LinkState::Closed;
    std::uint64_t m_answersAtSend = 0;   // answers dispatched when the last frame went out
    bool m_lastSendFailed = false;
    std::string m_awaited;               // the last frame sent
    std::string m_unanswered;
    std::string m_readyMessage;  // shown as soon as the link is Ready
};

// The colour components in the order they are sent: their command and the last sent value.
struct ColourComponent {
    int command;
    short ArduinoNano::*lastSent;
};
inline constexpr ColourComponent kColourComponents[] = {{Cmd::Red, &ArduinoNano::LastRed},
                                                        {Cmd::Green, &ArduinoNano::LastGreen},
                                                        {Cmd::Blue, &ArduinoNano::LastBlue}};

// "WriteFile failed, the error code is  5": the runtime writes a non-negative number with a
// leading blank, so two blanks stand before the digits.
std::string failureMessage(const char *operation, int error);

}  // namespace stripmixer
