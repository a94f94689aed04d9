#pragma once

// The controller link: the one serial port the program uses and the state of the conversation
// with the board. It reaches the window only through LinkHost and waits only through Clock.

#include "clock.h"
#include "conversation.h"
#include "link_host.h"
#include "link_state.h"
#include "protocol.h"
#include "serial_port.h"

#include <array>
#include <cstdint>
#include <optional>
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

// What the board has, as its answers told it: changed only when the board has answered for it.
struct BoardRecord {
    struct Pixel {
        bool lit = false;
        int red = 0, green = 0, blue = 0;
        bool operator==(const Pixel &) const = default;
    };
    static constexpr int kShownPixels = 16;  // the window's pixel buttons

    // The colour components its "OK" took (the sketch starts black).
    int red = 0, green = 0, blue = 0;
    int delay = kInitialDelay;
    int brightness = -1;  // -1: none sent since the port opened
    int numPixels = -1;   // -1: the board has not reported its length
    std::array<Pixel, kShownPixels> pixels{};
    int lastEffect = 0;   // the effect button last played (All Animations leaves it)
};

class ArduinoNano {
public:
    ArduinoNano(SerialPort &port, Clock &clock, LinkHost &host);

    ArduinoNano(const ArduinoNano &) = delete;
    ArduinoNano &operator=(const ArduinoNano &) = delete;

    // Link state, read only: the link alone changes it. "Connected" always means
    // portHandle() != kNoPort.
    PortHandleType portHandle() const { return PortHandle; }
    short portNumber() const { return PortNumber; }
    const std::string &commandText() const { return CommandText; }
    // The text of the last read.
    const std::string &answerText() const { return AnswerText; }
    // 1 once the board has answered "AC" on this connection.
    short interfaceFound() const { return InterfaceFound; }
    bool breakRequested() const { return BreakRequested == -1; }
    short lastEffect() const { return static_cast<short>(m_record.lastEffect); }
    const BoardRecord &boardRecord() const { return m_record; }

    bool isConnected() const { return PortHandle != kNoPort; }

    // A port opened by other means becomes the link's (tests and measurements drive the link
    // without Connect's handshake).
    void adoptPort(PortHandleType handle);
    // The connection is reset: the board has to say who it is again.
    void forgetIdentification() { InterfaceFound = 0; }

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

    // Logs the frame and writes it if a port is open. True when every byte went out; the frame
    // then awaits the answers it can have (answersTo), and an answer is taken by the oldest
    // frame awaiting one of its kind.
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
    // Outside an effect run an answer the frame can have must come: when none has within the
    // wait and kAnswerMargin more (an answer it cannot have, such as a garbled "OJ", is none),
    // the board is asked who it is and given the window's state, or let go, and the user is
    // told once (recover).
    bool exchange(const std::string &frame, double seconds, Waiting waiting = Waiting::Blocking);
    // The wait and the read of an exchange whose frame has been sent.
    bool awaitAnswer(double seconds, Waiting waiting = Waiting::Blocking);
    // The answer code the last frame awaited took ("OK", "ER", "RE", "NP"); "" when it had none.
    const std::string &takenAnswer() const { return m_takenAnswer; }

    // Colour components, red, green, blue, 0 … 255.
    using Colour = std::array<int, 3>;
    enum class Components { Changed, All };
    // Sends the components (those that differ from what the board has, or all three), each
    // with its wait and read; false once one did not come off.
    bool SendColors(const Colour &colour, Components which, const std::array<double, 3> &waits);
    bool SendColors(const Colour &colour, Components which = Components::Changed);
    // Three random components, 1 … 255.
    bool SendColorsRandom();
    // Pixel `pixel` (0 …) lit in `colour`, or painted black: true when the board took it.
    bool setPixel(int pixel, bool lit, const Colour &colour);

    // After the board may have restarted: asks it who it is again and reads, window events
    // running, until it answers "AC" or `patience` seconds pass. A board still playing an effect
    // answers once the effect has ended. False when it did not identify itself or the port went.
    bool identifyAgain(double patience);
    // Connect's steps after identification: strip length, colour, reset, speed. False when a
    // step did not come off; unansweredFrame() then names a step the board left unanswered.
    bool restoreBoard();
    // The frame of the last exchange the board did not answer in time, while identifying it.
    const std::string &unansweredFrame() const { return m_unanswered; }
    // The delay the board took last (the sketch's own start-up delay before any).
    int boardDelay() const { return m_record.delay; }
    // The brightness of the last "82/" sent since the port was opened; -1 before the first.
    int boardBrightness() const { return m_record.brightness; }
    // The strip length the board reported, or the longest it takes when it has reported none.
    int stripLength() const;
    // What a board that does not identify itself on the open port is told.
    std::string noAnswerMessage() const;

    // Effect runs. A run sends its effect once a cycle (All Animations: effects 0 … 8 each
    // cycle) and waits for the board's "RE" to each, window events running; Break ends it once
    // the board has answered for the step going on. A step the board leaves unfinished (no "RE"
    // within its allowance, an answer that answers nothing, Break after a long silence) ends the
    // run and the board is recovered. The window starts, breaks and draws a run.
    static constexpr int kAllAnimations = -1;
    enum class RunEnd { Done, Broken, Lost, Gone };
    RunEnd playRun(int effect, int cycles);
    void requestBreak() { BreakRequested = -1; }

    // Answers dispatched so far, by kind.
    std::uint64_t answerCount() const { return m_answers; }
    std::uint64_t effectDoneCount() const { return m_effectsDone; }
    // Answers no awaited frame could have ("ER" to nothing, unknown letters, a garbled line).
    std::uint64_t unexpectedCount() const { return m_unexpected; }
    const std::string &lastUnexpected() const { return m_lastUnexpected; }

    SerialPort &port() { return m_port; }
    Clock &clock() { return m_clock; }

private:
    friend class Hold;

    // Why the board is to be asked who it is.
    struct Lost {
        enum class Why { Unanswered, Unexpected, TimedOut, Break } why = Why::Unanswered;
        std::string frame;   // the frame left unanswered
        int effect = -1;     // the effect whose step was lost; -1 outside a run
        std::string answer;  // the answer that answered nothing
        double waited = 0;   // seconds without an answer
        double left = 0;     // seconds the effect might still play
    };
    // The one recovery: asks the board who it is, gives it the window's colour, speed and
    // brightness again, or lets the port go; then says so once.
    void recover(const Lost &lost);
    std::string lostText(const Lost &lost) const;
    // The step of a restore the board did not answer: "left "91/" unanswered", or what it
    // answered that answers nothing.
    std::string leftUnanswered() const;

    // How a step of a run ended.
    enum class Step { Done, Lost, Gone };
    // Effect buttons look at the window's events before each read, All Animations after.
    enum class Poll { EventsFirst, ReadFirst };
    // Sends effect `effect`, waits `seconds`, then reads until the board has answered its "RE",
    // window events running.
    Step playStep(int effect, double seconds, Poll order, Lost &lost);
    // What a step awaits and when the board was last heard.
    struct StepWatch {
        Conversation::Id frame = 0;
        std::uint64_t unexpected = 0;
        std::uint64_t answers = 0;
        double heard = 0;    // clock seconds
        double allowed = 0;  // seconds of silence the step may take
    };
    // After a read of a step: how it ended, or nothing while it goes on.
    std::optional<Step> judgeStep(StepWatch &watch, Lost &lost);
    Step runCycles(int effect, int cycles, Lost &lost);
    Step runAllAnimations(int cycles, Lost &lost);
    // One step of a run: shown, played and, after a Break, ended with the strip's reset.
    // Nothing while the run goes on, else how it ended.
    std::optional<Step> runStep(int effect, int cycle, double seconds, Poll order, Lost &lost);

    bool send(const std::string &text, bool owned);
    // Tells the window when the state it shows has changed.
    void publishState();
    // Reads until frame `awaited` has its answer or `patience` seconds pass.
    void readFor(Conversation::Id awaited, double patience);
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
    void dispatchAnswer(std::string_view answer, std::size_t answersLeft, bool &wrongSketchSaid);
    // What an answer taken by `frame` tells of the board.
    void recordAnswer(const std::string &frame, AnswerKind kind);
    // The board restarted: it has what it has at power-up.
    void boardRestarted();
    std::string openFailureMessage(int error) const;
    // OpenConnection's set-up of the port: its rate, then its time-outs; false when it cannot
    // be used.
    bool configurePort();
    // A failed read or write: says so once, and lets go of a device that has gone.
    void reportIoFailure(const char *operation, int error);

    SerialPort &m_port;
    Clock &m_clock;
    LinkHost &m_host;

    // The design's link state.
    PortHandleType PortHandle = kNoPort;
    short PortNumber = 0;
    std::string CommandText;
    std::string AnswerText;
    short InterfaceFound = 0;   // 1 after the board answered "AC"
    short BreakRequested = 0;   // -1 while a Break is pending

    std::array<std::uint8_t, kMaxFrameLength> m_txBuffer{};
    std::array<std::uint8_t, kReadSize> m_rxBuffer{};
    Conversation m_conversation;
    Conversation::Id m_lastFrame = 0;  // the entry of the last frame sent
    std::string m_takenAnswer;
    BoardRecord m_record;
    std::array<bool, BoardRecord::kShownPixels> m_pixelLit{};  // what each "11/" sent is to show
    bool m_answerLeftForNextRead = false;  // the last frame was "82/"
    bool m_wrongSketchShown = false;
    std::uint64_t m_answers = 0;
    std::uint64_t m_effectsDone = 0;
    std::uint64_t m_identified = 0;
    std::uint64_t m_unexpected = 0;
    std::string m_lastUnexpected;
    // When the board should be through the effects sent so far (clock seconds).
    double m_boardBusyUntil = 0;
    // The open connection's number and the handle it has; a handle adopted is a connection of
    // its own too.
    mutable ConnectionId m_connection = 0;
    mutable ConnectionId m_connections = 0;
    mutable PortHandleType m_connectionHandle = kNoPort;
    mutable std::array<int, kLinkStates> m_holds{};  // holds on the open connection, by LinkState
    LinkState m_shownState = LinkState::Closed;
    bool m_lastSendFailed = false;
    std::string m_unanswered;
    std::string m_unansweredWith;  // what came instead of its answer, if anything
    std::string m_readyMessage;  // shown as soon as the link is Ready
};

// "WriteFile failed, the error code is  5": the runtime writes a non-negative number with a
// leading blank, so two blanks stand before the digits.
std::string failureMessage(const char *operation, int error);

}  // namespace stripmixer
