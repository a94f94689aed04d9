// What goes on the wire and when: for every control that talks to the board, the frames it
// sends, the wait after each (its length, and whether window events run meanwhile), whether a
// read follows, and what the control looks at before it sends. A real Nano on a long strip
// answers later than the simulated board, so a wait that shrank, or one that began to run
// window events (letting another handler send in the middle), would only show on hardware:
// here it shows in the table. Changes to the exchange on purpose are made in this table too.
//
// An answer may reach the port late or in pieces, so a read goes on until its line end (or a
// bound), and input nobody read is taken before a frame whose answer the next read is for: both
// show here through the port's calls and the clock's time.

#include "connected_window.h"

#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>

#include <cmath>
#include <functional>
#include <regex>
#include <sstream>

namespace stripmixer::test {
namespace {

// One frame and what follows it, in the words of the clock the link waits with.
struct Step {
    // "take" when the link first took whatever input had arrived unread (without waiting), so
    // it cannot pass for this frame's answer; "" when it left it for the frame's read.
    std::string before;
    std::string frame;  // "" for a wait before the first frame; "#" stands for any number
    std::string wait;   // "Pause 1", "PauseWithEvents 1", "" when the read follows at once
    // "read" (one read), "read for 0.5" (reads one after another, 0.5 s of them: an answer
    // awaited, or one read on to its line end), "" (none), "poll events, read" (process events
    // then read, until the answer came), "poll read, events" (the other way round).
    std::string then;
};

std::string table(const std::vector<Step> &steps)
{
    std::ostringstream os;
    for (const Step &s : steps)
        os << "\n  {\"" << s.before << "\", \"" << s.frame << "\", \"" << s.wait << "\", \""
           << s.then << "\"}";
    return os.str();
}

bool sameFrame(const std::string &expected, const std::string &actual)
{
    if (expected.find('#') == std::string::npos)
        return expected == actual;
    std::string pattern;
    for (const char c : expected)
        pattern += c == '#' ? std::string("[0-9]+") : std::string(1, c);
    return std::regex_match(actual, std::regex(pattern));
}

bool same(const std::vector<Step> &expected, const std::vector<Step> &actual)
{
    if (expected.size() != actual.size())
        return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i].before != actual[i].before || !sameFrame(expected[i].frame, actual[i].frame)
            || expected[i].wait != actual[i].wait || expected[i].then != actual[i].then)
            return false;
    }
    return true;
}

// What a sender looks at before it sends anything.
enum class Gate {
    Ready,    // the "Ready" label (and an open port): nothing while "Busy"
    Port,     // only that a port is open: runs the same while "Busy"
    NotBusy,  // Connect: only while no port is open
    None,     // not a control's own test (the check timer, a bar, Break inside a run)
};

enum class Start {
    Disconnected,  // the board behind Com 7, the window not connected
    Identified,    // Connect clicked, the check timer not yet run
    // Connected and "Ready" after the check timer's "82/", whose answer waits for the next read:
    // a sender's first frame leaves it there.
    Ready,
};

class ExchangeContract;

// The port as the link uses it, each call told as it returns: what was written, what a read
// brought and when it began, and each look at input that has arrived already.
class Wiretap : public SerialPort {
public:
    enum class Call { Write, Read, ReadQueued };
    using Observer = std::function<void(Call, const std::string &bytes, double start)>;

    Wiretap(SerialPort &port, Clock &clock) : m_port(port), m_clock(clock) {}
    void setObserver(Observer observer) { m_observer = std::move(observer); }

    PortHandleType open(int comNumber, int &error) override { return m_port.open(comNumber, error); }
    int configure(PortHandleType h, std::uint32_t baud) override { return m_port.configure(h, baud); }
    int setReadTimeouts(PortHandleType h) override { return m_port.setReadTimeouts(h); }
    int write(PortHandleType h, const std::uint8_t *data, std::size_t size, std::size_t &written) override
    {
        const double start = m_clock.now();
        const int error = m_port.write(h, data, size, written);
        tell(Call::Write, data, size, start);
        return error;
    }
    int read(PortHandleType h, std::uint8_t *buffer, std::size_t capacity, std::size_t &received) override
    {
        const double start = m_clock.now();
        const int error = m_port.read(h, buffer, capacity, received);
        tell(Call::Read, buffer, received, start);
        return error;
    }
    int readQueued(PortHandleType h, std::uint8_t *buffer, std::size_t capacity,
                   std::size_t &received) override
    {
        const double start = m_clock.now();
        const int error = m_port.readQueued(h, buffer, capacity, received);
        tell(Call::ReadQueued, buffer, received, start);
        return error;
    }
    void close(PortHandleType h) override { m_port.close(h); }
    int checkDevice(PortHandleType h) override { return m_port.checkDevice(h); }
    std::string deviceName(int comNumber) const override { return m_port.deviceName(comNumber); }

private:
    void tell(Call call, const std::uint8_t *bytes, std::size_t size, double start)
    {
        if (m_observer)
            m_observer(call, std::string(reinterpret_cast<const char *>(bytes), size), start);
    }

    SerialPort &m_port;
    Clock &m_clock;
    Observer m_observer;
};

struct Sender {
    const char *name;
    Start start;
    Gate gate;
    std::function<void(ExchangeContract &)> setup;  // before anything is recorded
    std::function<void(ExchangeContract &)> act;
    std::vector<Step> wire;
    const char *box = nullptr;  // the message the user gets, if any
    BoardOptions board = {};
};

void PrintTo(const Sender &s, std::ostream *os) { *os << s.name; }

class ExchangeContract : public ConnectedWindow, public ::testing::WithParamInterface<Sender> {
public:
    void press(const char *name) { click(name); }
    void pixel(int k) { clickPixel(k); }
    void effect(int index)
    {
        const QByteArray name = "CMD_Bottom_Top_" + QByteArray::number(index);
        click(name.constData());
    }
    void move(const char *bar, int value) { control<QScrollBar>(bar)->setValue(value); }
    void type(const char *field, const char *typed)
    {
        control<QLineEdit>(field)->setText(QString::fromLatin1(typed));
    }
    void fireCheckTimer() { window->Timer_CheckInterface_Timer(); }
    // The check timer's tick `seconds` from now, as the window's events run.
    void tickAfter(double seconds)
    {
        clock.at(clock.now() + seconds, [this] { fireCheckTimer(); });
    }
    // What lies between the board and the port from now on.
    void line(LineFaults faults) { port.setFaults(faults); }
    // Clicks Break once the run has sent `frame`.
    void breakAfter(std::string frame)
    {
        m_onEvents = [this, frame] {
            if (board->frames().back() == frame && control("CMD_Break")->isEnabled())
                click("CMD_Break");
        };
    }

    // Moves `bar` to `value` once the run has sent `frame`, as a user does while it plays.
    void moveAfter(std::string frame, const char *bar, int value)
    {
        m_onEvents = [this, frame, bar, value] {
            if (board->frames().back() == frame)
                move(bar, value);
        };
    }

protected:
    void SetUp() override
    {
        ConnectedWindow::SetUp();
        inFront = &m_tap;
        clock.setEventHook([this] {
            QCoreApplication::processEvents();
            if (m_onEvents)
                m_onEvents();
        });
    }

    void begin(const Sender &s)
    {
        if (s.start == Start::Ready) {
            connectBoard(s.board);
            return;
        }
        board = &addBoard(7, s.board);
        open();
        if (s.start == Start::Identified)
            click("CMD_Verbind");
        markFrames();
    }

    // Records the port's traffic and the clock's calls as one timeline, from now on.
    void record()
    {
        m_tap.setObserver([this](Wiretap::Call call, const std::string &bytes, double start) {
            if (call == Wiretap::Call::Read) {
                if (!m_reads)
                    m_readsStart = start;
                ++m_reads;
                return;
            }
            endReads();
            if (call == Wiretap::Call::Write) {
                std::string before = m_taken ? "take" : "";
                for (const std::string &token : m_beforeFrame)
                    before += ", " + token;
                m_steps.push_back({before, bytes, "", ""});
                m_taken = false;
                m_beforeFrame.clear();
            } else {
                m_taken = true;
            }
        });
        clock.setCallObserver([this](VirtualClock::Call call, double seconds) {
            endReads();
            endTaking();
            if (call == VirtualClock::Call::ProcessEvents) {
                add("events");
                return;
            }
            std::ostringstream wait;
            wait << (call == VirtualClock::Call::Pause ? "Pause " : "PauseWithEvents ") << seconds;
            addWait(wait.str());
            checkStatusOnScreen(wait.str());
        });
    }

    std::vector<Step> recorded()
    {
        clock.setCallObserver({});
        m_tap.setObserver({});
        endReads();
        endTaking();
        for (Step &step : m_steps)
            step.then = collapsePolling(step.then);
        return m_steps;
    }

    std::vector<std::string> expectedFrames(const Sender &s) const
    {
        std::vector<std::string> frames;
        for (const Step &step : s.wire) {
            if (!step.frame.empty())
                frames.push_back(step.frame);
        }
        return frames;
    }

    // What the strip showed on screen when a wait began, where it did not show "Busy".
    std::vector<std::string> statusProblems;

private:
    // Reads one after another with nothing between them are one token: "read", or "read for"
    // the time they took together, to the hundredth of a second.
    void endReads()
    {
        if (!m_reads)
            return;
        std::string token = "read";
        if (m_reads > 1) {
            std::ostringstream os;
            os << "read for " << std::round((clock.now() - m_readsStart) * 100) / 100;
            token = os.str();
        }
        m_reads = 0;
        if (m_taken)
            m_beforeFrame.push_back(token);
        else
            add(token);
    }

    // Input taken that no frame followed: it belongs to what went before.
    void endTaking()
    {
        if (!m_taken)
            return;
        add("take");
        for (const std::string &token : m_beforeFrame)
            add(token);
        m_beforeFrame.clear();
        m_taken = false;
    }

    void add(const std::string &token)
    {
        if (m_steps.empty())
            m_steps.push_back({});
        std::string &then = m_steps.back().then;
        then += (then.empty() ? "" : ", ") + token;
    }

    void addWait(const std::string &wait)
    {
        if (m_steps.empty() || !m_steps.back().then.empty()) {
            add(wait);
            return;
        }
        std::string &waits = m_steps.back().wait;
        waits += (waits.empty() ? "" : ", ") + wait;
    }

    // "events, read, events, read" is a polling loop, however many passes it took.
    static std::string collapsePolling(const std::string &then)
    {
        std::vector<std::string> tokens;
        std::istringstream in(then);
        for (std::string token; std::getline(in, token, ',');)
            tokens.push_back(token.substr(token.find_first_not_of(' ')));
        std::string out;
        for (std::size_t i = 0; i < tokens.size();) {
            std::string token = tokens[i];
            std::size_t next = i + 1;
            if (i + 1 < tokens.size() && tokens[i] != tokens[i + 1]
                && (tokens[i] == "events" || tokens[i] == "read")
                && (tokens[i + 1] == "events" || tokens[i + 1] == "read")) {
                token = "poll " + tokens[i] + ", " + tokens[i + 1];
                next = i + 2;
                while (next + 1 < tokens.size() && tokens[next] == tokens[i]
                       && tokens[next + 1] == tokens[i + 1])
                    next += 2;
            }
            out += (out.empty() ? "" : ", ") + token;
            i = next;
        }
        return out;
    }

    // The strip as the screen shows it: "Busy" drawn on yellow, nothing of the other labels.
    void checkStatusOnScreen(const std::string &wait)
    {
        const QWidget *strip = control("Picture_Status");
        const QWidget *busy = control("Label_Busy");
        const QPoint at = strip->mapTo(window.get(), QPoint(0, 0));
        const QImage shown = window->screen()
                                 ->grabWindow(window->winId(), at.x(), at.y(), strip->width(),
                                              strip->height())
                                 .toImage();
        const QRect busyArea(busy->pos(), busy->size());
        const QColor yellow(255, 255, 0), lightGreen = backOf(control("Label_Ready")),
                     red = backOf(control("Label_NotConnected"));
        int yellowPixels = 0, drawn = 0, others = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                if (c == yellow)
                    ++yellowPixels;
                else if (c == lightGreen || c == red)
                    ++others;
                else if (busyArea.contains(x, y))
                    ++drawn;
            }
        }
        // Most of the strip is yellow, the word is drawn on it, and no other label shows.
        if (shown.isNull() || yellowPixels < shown.width() * shown.height() / 2 || drawn < 20
            || others > 0) {
            std::ostringstream os;
            os << "at " << wait << " after " << (board->frames().empty() ? "" : board->frames().back())
               << ": " << yellowPixels << " yellow, " << drawn << " drawn in Busy's place, "
               << others << " of the other labels";
            statusProblems.push_back(os.str());
        }
    }

    Wiretap m_tap{port, clock};
    std::vector<Step> m_steps;
    int m_reads = 0;  // reads since the last other call
    double m_readsStart = 0;
    bool m_taken = false;                   // input was taken since the last frame
    std::vector<std::string> m_beforeFrame;  // reads that went on with it
    std::function<void()> m_onEvents;
};

// The handshake sends the mix at its design values (50 each) and the delay for speed 50. The
// first frame of a run follows the check timer's "82/" and leaves its answer for the run's read.
const std::vector<Step> kAllAnimations = {
    {"", "0/", "Pause 2", "poll read, events"},     {"take", "1/", "Pause 2", "poll read, events"},
    {"take", "2/", "Pause 2", "poll read, events"}, {"take", "3/", "Pause 2", "poll read, events"},
    {"take", "4/", "Pause 2", "poll read, events"}, {"take", "5/", "Pause 2", "poll read, events"},
    {"take", "6/", "Pause 2", "poll read, events"}, {"take", "7/", "Pause 2", "poll read, events"},
    {"take", "8/", "Pause 2", "poll read, events"}};

std::vector<Step> effectRun(const char *frame)
{
    return {{"", frame, "Pause 1", "poll events, read"}};
}

// Connect's steps once the board has said "AC", and again after a run lost a step: the strip
// gets the window's state, blocking.
const std::vector<Step> kRestore = {
    {"take", "91/", "Pause 0.2", "read"},   {"take", "20/50/", "Pause 0.1", "read"},
    {"take", "21/50/", "Pause 0.1", "read"}, {"take", "22/50/", "Pause 0.5", "read"},
    {"take", "50/", "Pause 1", "read"},     {"take", "80/450/", "Pause 0.1", "read"}};

std::vector<Step> operator+(std::vector<Step> steps, const std::vector<Step> &more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// A board that restarts 1.5 s into every effect, as one on a weak supply: no "RE" comes.
constexpr LineFaults kBrownOuts{.brownOutEvery = 1, .brownOutAfter = 1.5};

// Speed 450: each effect is over within a second, long before a Break would probe the board.
void fastEffects(ExchangeContract &t);

const Sender kSenders[] = {
    // The bars only show the mix; it goes to the board with the next colour command.
    {"VScroll_Red", Start::Ready, Gate::None, {}, [](auto &t) { t.move("VScroll_Red", 0); }, {}},
    {"VScroll_Green", Start::Ready, Gate::None, {}, [](auto &t) { t.move("VScroll_Green", 0); }, {}},
    {"VScroll_Blue", Start::Ready, Gate::None, {}, [](auto &t) { t.move("VScroll_Blue", 0); }, {}},

    {"ShowColor", Start::Ready, Gate::Port,
     [](auto &t) {
         t.move("VScroll_Red", 0);
         t.move("VScroll_Green", 100);
         t.move("VScroll_Blue", 255);
     },
     [](auto &t) { t.press("CMD_ShowColor"); },
     {{"", "20/255/", "Pause 0.1", "read"},
      {"take", "21/155/", "Pause 0.1", "read"},
      {"take", "22/0/", "Pause 0.1", "read"},
      {"take", "10/", "Pause 1", "read"}}},

    {"PixelOn", Start::Ready, Gate::Ready, [](auto &t) { t.move("VScroll_Red", 0); },
     [](auto &t) { t.pixel(1); },
     {{"", "20/255/", "Pause 0.1", "read"}, {"take", "11/0/", "Pause 0.1", "read"}}},
    {"PixelOff", Start::Ready, Gate::Ready, [](auto &t) { t.pixel(16); },
     [](auto &t) { t.pixel(16); },
     {{"take", "20/0/", "Pause 0.1", "read"},
      {"take", "21/0/", "Pause 0.1", "read"},
      {"take", "22/0/", "Pause 0.1", "read"},
      {"take", "11/15/", "Pause 0.1", "read"}}},

    {"GetNumPixels", Start::Ready, Gate::Port, {}, [](auto &t) { t.press("CMD_GetNumPixels"); },
     {{"", "91/", "PauseWithEvents 1", "read"}}},
    // An answer whose line end was garbled on the way: the read goes on 50 ms past its last
    // byte for the line end (three more reads of 20 ms), then takes it as it is.
    {"GetNumPixelsAnswerWithoutLineEnd", Start::Ready, Gate::None,
     [](auto &t) { t.line({.corruptEvery = 6}); },  // "NP16\r", then its LF
     [](auto &t) { t.press("CMD_GetNumPixels"); },
     {{"", "91/", "PauseWithEvents 1", "read for 0.06"}}},
    {"SetNumPixels", Start::Ready, Gate::Port, [](auto &t) { t.type("Text_NumPixels", "12"); },
     [](auto &t) { t.press("CMD_SetNumPixels"); },
     {{"", "92/12/", "PauseWithEvents 1", "read"}}},
    // Ten characters fill the board's frame buffer exactly: still sent.
    {"SetNumPixelsTenCharacters", Start::Ready, Gate::Port,
     [](auto &t) { t.type("Text_NumPixels", "12.345"); },
     [](auto &t) { t.press("CMD_SetNumPixels"); },
     {{"", "92/12.345/", "PauseWithEvents 1", "read"}}},
    // Checked before the port: the same message with a board or without.
    {"SetNumPixelsRefused", Start::Ready, Gate::Port,
     [](auto &t) { t.type("Text_NumPixels", "100"); },
     [](auto &t) { t.press("CMD_SetNumPixels"); },
     {},
     "Please enter a number."},

    // Its answer, if any, is left for the next read.
    {"Brightness", Start::Ready, Gate::Ready, {},
     [](auto &t) { t.move("HScroll_Brightness", 200); },
     {{"", "82/200/", "", ""}}},
    {"Speed", Start::Ready, Gate::Ready, {}, [](auto &t) { t.move("HScroll_Wait", 100); },
     {{"", "80/400/", "Pause 1", "read"}}},

    // "Bottom Top Red" ran last at start-up, so it starts from a dark strip.
    {"BottomTopRed", Start::Ready, Gate::Ready, {}, [](auto &t) { t.effect(0); },
     {{"", "50/", "Pause 1", "read"}, {"take", "0/", "Pause 1", "poll events, read"}}},
    {"BottomTopGreen", Start::Ready, Gate::Ready, {}, [](auto &t) { t.effect(1); }, effectRun("1/")},
    {"BottomTopBlue", Start::Ready, Gate::Ready, {}, [](auto &t) { t.effect(2); }, effectRun("2/")},
    {"TheaterChaseWhite", Start::Ready, Gate::Ready, {}, [](auto &t) { t.effect(3); },
     effectRun("3/")},
    {"TheaterChaseRed", Start::Ready, Gate::Ready, {}, [](auto &t) { t.effect(4); },
     effectRun("4/")},
    {"TheaterChaseBlue", Start::Ready, Gate::Ready, {}, [](auto &t) { t.effect(5); },
     effectRun("5/")},
    {"Rainbow", Start::Ready, Gate::Ready, {}, [](auto &t) { t.effect(6); }, effectRun("6/")},
    {"RainbowCycle", Start::Ready, Gate::Ready, {}, [](auto &t) { t.effect(7); }, effectRun("7/")},
    {"TheaterChaseRainbow", Start::Ready, Gate::Ready, {}, [](auto &t) { t.effect(8); },
     effectRun("8/")},
    {"BottomTopRgb", Start::Ready, Gate::Ready, [](auto &t) { t.move("VScroll_Blue", 0); },
     [](auto &t) { t.effect(12); },
     {{"", "22/255/", "Pause 0.1", "read"}, {"take", "12/", "Pause 1", "poll events, read"}}},
    {"BottomTopRgbRandom", Start::Ready, Gate::Ready, {}, [](auto &t) { t.effect(13); },
     {{"", "20/#/", "Pause 0.1", "read"},
      {"take", "21/#/", "Pause 0.1", "read"},
      {"take", "22/#/", "Pause 0.1", "read"},
      {"take", "13/", "Pause 1", "poll events, read"}}},
    {"EffectCycles", Start::Ready, Gate::None,
     [](auto &t) { t.move("HScroll_NumCycles", 2); },
     [](auto &t) { t.effect(6); },
     {{"", "6/", "Pause 1", "poll events, read"}, {"take", "6/", "Pause 1", "poll events, read"}}},

    // A level moved while the run plays waits for its end, then goes out once.
    {"BrightnessMovedDuringARun", Start::Ready, Gate::None,
     [](auto &t) { t.moveAfter("6/", "HScroll_Brightness", 151); }, [](auto &t) { t.effect(6); },
     {{"", "6/", "Pause 1", "poll events, read"}, {"", "82/151/", "", ""}}},
    {"SpeedMovedDuringARun", Start::Ready, Gate::None,
     [](auto &t) { t.moveAfter("6/", "HScroll_Wait", 100); }, [](auto &t) { t.effect(6); },
     {{"", "6/", "Pause 1", "poll events, read"}, {"take", "80/400/", "Pause 1", "read"}}},

    // A run of its own: while another plays it is put off until that one has ended.
    {"AllAnimations", Start::Ready, Gate::Ready, {}, [](auto &t) { t.press("CMD_All_Animations"); },
     kAllAnimations},
    // Break sends nothing itself: the run resets the strip after that step's answer.
    {"BreakInAllAnimations", Start::Ready, Gate::None,
     [](auto &t) {
         fastEffects(t);
         t.breakAfter("3/");
     },
     [](auto &t) { t.press("CMD_All_Animations"); },
     {{"take", "0/", "Pause 2", "poll read, events"},
      {"take", "1/", "Pause 2", "poll read, events"},
      {"take", "2/", "Pause 2", "poll read, events"},
      {"take", "3/", "Pause 2", "poll read, events"},
      {"take", "50/", "Pause 1", "read"}}},
    {"BreakInAnEffectRun", Start::Ready, Gate::None,
     [](auto &t) {
         fastEffects(t);
         t.move("HScroll_NumCycles", 3);
         t.breakAfter("4/");
     },
     [](auto &t) { t.effect(4); },
     {{"take", "4/", "Pause 1", "poll events, read"}, {"take", "50/", "Pause 1", "read"}}},
    // Three seconds without an answer when Break is clicked: the board may have restarted, so
    // it is asked who it is, window events running. This one was only playing a long effect:
    // it answers "RE", then "AC", and gets the Break's reset.
    {"BreakAfterSilence", Start::Ready, Gate::None,
     [](auto &t) {
         t.move("HScroll_NumCycles", 3);
         t.breakAfter("4/");
     },
     [](auto &t) { t.effect(4); },
     {{"", "4/", "Pause 1", "poll events, read"},
      {"take", "90/", "", "poll read, events, read"},
      {"take", "50/", "Pause 1", "read"}}},
    // This one restarted and says "AC" at once: after the message it gets the window's state and
    // brightness, as after Connect.
    {"BreakOnARestartedBoard", Start::Ready, Gate::None,
     [](auto &t) {
         t.line(kBrownOuts);
         t.move("HScroll_NumCycles", 3);
         t.breakAfter("4/");
     },
     [](auto &t) { t.effect(4); },
     std::vector<Step>{{"", "4/", "Pause 1", "poll events, read"}, {"take", "90/", "", "read"}}
         + kRestore + std::vector<Step>{{"", "82/150/", "", ""}},
     "The board on Com 7 did not finish \"TheaterChase Red\": it had not answered for 3 s when "
     "Break was clicked, and then answered as a board that has just started.\r\rIt may have "
     "restarted, as a board does when the strip draws more current than its power supply gives. "
     "StripMixer has sent it the window's colour, speed and brightness again."},
    // No "RE" within the effect's time and the margin: the step is lost, the user told, and the
    // board identified again and given the window's state and brightness.
    {"LostStep", Start::Ready, Gate::None, [](auto &t) { t.line(kBrownOuts); },
     [](auto &t) { t.effect(4); },
     std::vector<Step>{{"", "4/", "Pause 1", "poll events, read"}, {"take", "90/", "", "read"}}
         + kRestore + std::vector<Step>{{"", "82/150/", "", ""}},
     "The board on Com 7 did not finish \"TheaterChase Red\": no \"RE\" came in 10 s.\r\rIt may "
     "have restarted, as a board does when the strip draws more current than its power supply "
     "gives. StripMixer has sent it the window's colour, speed and brightness again."},
    {"ResetLeds", Start::Ready, Gate::Ready, {}, [](auto &t) { t.press("CMD_Reset_Leds"); },
     {{"", "50/", "Pause 1", "read"}}},
    // A board that stops answering (a hung sketch): its frame is read for a second more, then
    // the board is asked who it is, window events running, and let go: one message.
    {"ResetLedsOnABoardGoneSilent", Start::Ready, Gate::None,
     [](auto &t) { t.line({.latency = 1e6}); }, [](auto &t) { t.press("CMD_Reset_Leds"); },
     {{"", "50/", "Pause 1", "read for 1.02"}, {"take", "90/", "", "poll read, events, read"}},
     "The board on Com 7 stopped answering: it did not answer \"50/\" within 2 s, nor when asked "
     "who it is. StripMixer has let the port go."},
    // Get NumPixels' answer held back past its wait: read on until it comes, then "Ready".
    {"GetNumPixelsAnsweredLate", Start::Ready, Gate::None,
     [](auto &t) { t.line({.latency = 1.5}); }, [](auto &t) { t.press("CMD_GetNumPixels"); },
     {{"", "91/", "PauseWithEvents 1", "read for 0.51"}}},

    // The board restarts when its port opens: two seconds with the window live, then its
    // signature within half a second of reads; then the strip gets the window's state.
    {"Connect", Start::Disconnected, Gate::NotBusy, {}, [](auto &t) { t.press("CMD_Verbind"); },
     std::vector<Step>{{"", "", "", "PauseWithEvents 2"}, {"take", "90/", "", "read"}} + kRestore},
    {"ConnectToASilentBoard", Start::Disconnected, Gate::NotBusy, {},
     [](auto &t) { t.press("CMD_Verbind"); },
     {{"", "", "", "PauseWithEvents 2"}, {"take", "90/", "", "read for 0.5"}},
     "No answer from the board on Com 7: is StripMixer_Effects_01 uploaded, and the rate right?",
     {.signature = "", .silent = true}},
    {"CheckTimer", Start::Identified, Gate::None, {}, [](auto &t) { t.fireCheckTimer(); },
     {{"", "82/150/", "", ""}}},
    // A tick in the middle of a run sends the brightness from inside the run's polling (the
    // events that end the first row), which goes on to the effect's "RE".
    {"CheckTimerDuringARun", Start::Identified, Gate::None, {},
     [](auto &t) {
         t.tickAfter(Wait::CheckInterface);
         t.effect(8);
     },
     {{"take", "8/", "Pause 1", "poll events, read, events"},
      {"", "82/150/", "", "poll read, events, read"}}},
};

void fastEffects(ExchangeContract &t)
{
    t.move("HScroll_Wait", 450);
}

TEST_P(ExchangeContract, FramesWaitsAndReads)
{
    const Sender &s = GetParam();
    begin(s);
    // On screen, so the status strip can be looked at as the user sees it.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    if (s.setup)
        s.setup(*this);
    boxes.clear();
    record();

    s.act(*this);

    const std::vector<Step> wire = recorded();
    EXPECT_TRUE(same(s.wire, wire)) << "expected:" << table(s.wire) << "\nrecorded:" << table(wire);
    std::vector<std::string> shownBoxes;
    for (const RecordedBox &b : boxes)
        shownBoxes.push_back(b.text.toStdString());
    EXPECT_EQ(shownBoxes, s.box ? std::vector<std::string>{s.box} : std::vector<std::string>{});
    // Every wait follows a send, so the user sees "Busy" throughout it.
    EXPECT_EQ(statusProblems, std::vector<std::string>{});
    EXPECT_EQ(port.staleHandleUses(), 0);
}

INSTANTIATE_TEST_SUITE_P(Senders, ExchangeContract, ::testing::ValuesIn(kSenders),
                         [](const auto &info) { return std::string(info.param.name); });

// The gate: what each sender does while another exchange waits ("Busy"), and without a port.
class Gates : public ExchangeContract {};

// "Busy" of an effect run: the link Playing. (Every state is in state_table_test.cpp.)
TEST_P(Gates, WhileBusy)
{
    const Sender &s = GetParam();
    if (s.start != Start::Ready)
        GTEST_SKIP() << "Connect is only there while no port is open";
    begin(s);
    if (s.setup)
        s.setup(*this);
    markFrames();
    const int opens = port.opens();
    ArduinoNano::Hold playing(window->link(), LinkState::Playing);
    ASSERT_TRUE(window->isBusyVisible());

    s.act(*this);

    const std::vector<std::string> sent = newFrames();
    switch (s.gate) {
    case Gate::Ready:
    case Gate::NotBusy:
        EXPECT_EQ(sent, std::vector<std::string>{});
        EXPECT_EQ(port.opens(), opens);
        break;
    case Gate::Port: {
        const std::vector<std::string> expected = expectedFrames(s);
        ASSERT_EQ(sent.size(), expected.size()) << "runs as when ready";
        for (std::size_t i = 0; i < sent.size(); ++i)
            EXPECT_TRUE(sameFrame(expected[i], sent[i])) << expected[i] << " vs " << sent[i];
        break;
    }
    case Gate::None:
        break;
    }
}

TEST_P(Gates, WithoutAPort)
{
    const Sender &s = GetParam();
    if (s.start != Start::Ready)
        GTEST_SKIP() << "connecting is what opens the port";
    Sender disconnected = s;
    disconnected.start = Start::Disconnected;
    begin(disconnected);
    if (s.setup)
        s.setup(*this);
    boxes.clear();

    s.act(*this);

    EXPECT_EQ(window->communicationText(), "") << "nothing sent, so nothing logged";
    std::vector<std::string> shownBoxes;
    for (const RecordedBox &b : boxes)
        shownBoxes.push_back(b.text.toStdString());
    EXPECT_EQ(shownBoxes, s.box ? std::vector<std::string>{s.box} : std::vector<std::string>{});
}

std::vector<Sender> gated()
{
    std::vector<Sender> senders;
    for (const Sender &s : kSenders) {
        if (s.gate != Gate::None)
            senders.push_back(s);
    }
    return senders;
}

INSTANTIATE_TEST_SUITE_P(Senders, Gates, ::testing::ValuesIn(gated()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stripmixer::test
