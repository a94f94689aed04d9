#pragma once

// What the StripMixer_Effects_01 sketch observably does on its serial line and its strip, driven
// by the time it is given. No Qt: tests run it on virtual time, stripmixer-board on the wall clock.
//
// The model works ahead: when a frame is complete, its answer is scheduled at once (an effect's
// "RE" at the effect's end), so a reader can ask when the next byte will be sent. The strip and
// the settings change only as time is advanced to each command's turn, since the sketch does one
// thing at a time and bytes sent during an effect wait in its receive buffer.

#include "strip_frames.h"
#include "strip_power.h"
#include "strip_protocol.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stripmixer {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb &) const = default;
};

struct BoardOptions {
    std::string signature = "AC";  // answer to "90/": AC, ET, TM1638, AT, AL
    bool silent = false;           // no answer to "90/" at all
    int numPixels = kDefaultPixels;
    double timeScale = 1.0;        // < 1 shortens effects (answers keep their own pace)
    bool answerBrightness = false; // answer "82/" with "OK" too
    // Frames and transcript entries kept for looking back; older ones are let go, so a board
    // that serves for days stays the same size.
    std::size_t historyLimit = 100000;
    // The most current the strip may draw, as the sketch's STRIP_BUDGET_MILLIAMPS (0 … 65535).
    int budgetMilliamps = power::kUsbBudgetMilliamps;
};

// What the strip shows: each LED's bytes as the last frame that reached it carried them, after
// the brightness and the power budget of that frame.
struct StripFrame {
    std::vector<Rgb> leds;
    int milliamps = 0;     // the estimated current of these LEDs showing these bytes
    bool limited = false;  // the last frame was dimmed below the brightness to keep within the budget
};

struct TranscriptEntry {
    double time;
    bool fromHost;     // a frame the program sent; otherwise an answer (without its CR LF)
    std::string text;
};

class BoardModel {
public:
    // The sketch's own start-up values and limits.
    static constexpr int kInitialBrightness = stripmixer::kInitialBrightness;
    static constexpr int kInitialDelay = stripmixer::kInitialDelay;
    static constexpr int kMaxPixels = stripmixer::kMaxPixels;
    // What the sketch's receive ring holds while it is busy.
    static constexpr std::size_t kReceiveBufferSize = kReceiveBufferBytes;
    // How long the sketch takes to act on an ordinary command before it answers: less than a
    // colour frame takes on the wire, so the sketch keeps up with a burst of them.
    static constexpr double kProcessingTime = 0.0005;
    // One byte on the wire at 115200 baud (start, 8 data, stop bits).
    static constexpr double kByteTime = 10.0 / 115200.0;

    // In the order of the sketch's effects::Kind.
    enum class EffectKind { None, BottomTop, TheaterChase, Rainbow, RainbowCycle, TheaterChaseRainbow };

    explicit BoardModel(BoardOptions options = {});

    // Bytes from the program, written at `now` (seconds). They reach the sketch one by one at
    // the wire's pace, after whatever is still on its way.
    void receive(std::string_view bytes, double now);
    // The sketch restarts, as a Nano does when its port is opened: half frames, queued frames,
    // a playing effect and answers not yet sent are gone, the strip and settings are as at
    // power-up. The history stays.
    void restart();
    // Plays commands and effects up to `now`. Time never runs backwards: an earlier `now` is
    // taken as the latest time seen.
    void advance(double now);
    // Up to `max` bytes the board has sent by `now` and nobody has taken yet.
    std::string takeOutput(double now, std::size_t max);
    // When the next untaken byte is (or was) sent; nothing when no answer is on its way.
    std::optional<double> nextOutputTime() const;
    // Bytes waiting to be taken (sent or still to be sent).
    std::size_t pendingOutput() const { return m_output.size(); }

    // The strip and settings as they are at the latest time seen.
    Rgb color() const { return m_color; }
    int brightness() const { return m_brightness; }
    int delay() const { return m_delay; }
    int numPixels() const { return static_cast<int>(m_leds.size()); }
    const std::vector<Rgb> &leds() const { return m_leds; }
    // What the strip's numPixels() LEDs show: the frames the sketch sent, as it sent them. A
    // length change sends no frame of the new length, so the LEDs keep what they had.
    StripFrame stripFrame() const;
    // What every LED a strip may have shows, from the sketch's start-up frame on.
    const std::vector<Rgb> &latchedLeds() const { return m_latched; }
    bool effectRunning() const { return m_effect != EffectKind::None; }
    EffectKind effect() const { return m_effect; }
    int effectCode() const { return m_effect == EffectKind::None ? -1 : m_effectCode; }
    double now() const { return m_now; }
    // When the effect now playing ends (its "RE" follows a moment later).
    std::optional<double> effectEnd() const;

    // Every frame received and every answer sent by the latest time seen, in time order (the
    // last historyLimit of them). An answer shows once its last byte is sent.
    const std::deque<TranscriptEntry> &transcript() const { return m_transcript; }
    // How many entries the transcript has had in all, including those let go.
    std::uint64_t transcriptCount() const { return m_transcriptCount; }
    // The frames received, in order, exactly as their bytes came (the last historyLimit).
    std::vector<std::string> frames() const { return {m_frames.begin(), m_frames.end()}; }
    // Bytes lost because they came while the receive buffer was full (during a long effect),
    // with the rest of each frame that did not fit.
    std::size_t droppedBytes() const { return m_dropped; }

    const BoardOptions &options() const { return m_options; }

    // How long effect `code` lasts with this delay and strip length, before the time scale: from
    // the end of its frame to its "RE", as the sketch's timing table gives it.
    static double effectDuration(int code, int delay, int numPixels);

private:
    struct Settings {
        Rgb color;
        int brightness = kInitialBrightness;
        int delay = kInitialDelay;
        int numPixels = kDefaultPixels;
    };

    // A command the sketch has taken or will take, in order.
    struct Command {
        double start = 0;       // when the sketch acts on it
        double effectEnd = 0;   // for effects: when the last step is over
        double firstFrame = 0;  // for effects: when the first step's frame has gone out
        int code = 0;
        long argument = 0;
        Settings after;         // the settings it leaves
        bool begun = false;
    };

    struct OutputByte {
        double time;
        char byte;
    };

    void consume(char byte, double arrival, double time);
    void recordFrame(double arrival);
    void answerUnreadable(double arrival, double time);
    void lose();
    void schedule(int code, long argument, double arrival, double time);
    double frameOut(double time, int count, double lead);
    void scheduleAnswer(std::string_view text, double time);
    void begin(Command &command);
    void record(TranscriptEntry entry);
    void render(const Command &command, double elapsed);
    void sendFrame(int count);

    BoardOptions m_options;
    double m_now = 0;

    // What the program sees: the state played up to m_now.
    Rgb m_color;
    int m_brightness = kInitialBrightness;
    int m_delay = kInitialDelay;
    std::vector<Rgb> m_leds;
    EffectKind m_effect = EffectKind::None;
    int m_effectCode = -1;
    std::vector<Rgb> m_effectBase;  // the strip as the running effect found it
    int m_effectStep = -1;          // the running effect's step whose frame went out last
    // The strip: what each LED took from the last frame that reached it.
    std::vector<Rgb> m_latched;
    bool m_lastFrameLimited = false;

    // What the sketch will have once every command taken so far has been played.
    Settings m_planned;
    double m_busyUntil = 0;
    // When the last frame the sketch writes, as planned, has gone out: the next waits for the
    // latch after it. The start-up frame is long over.
    double m_frameOut = -1;
    std::deque<Command> m_commands;
    std::deque<double> m_bufferedUntil;  // when each byte in the receive buffer is read out
    double m_wireFreeAt = 0;             // when the last byte written so far has arrived
    std::size_t m_dropped = 0;
    // The sketch's receiver: where frames end, a frame that did not fit being dropped whole,
    // and when the last byte kept arrived and was taken.
    frames::FrameEnds m_frameEnds{};
    bool m_dropping = false;
    bool m_answeredSinceLoss = true;
    double m_lastArrival = 0;
    double m_lastTaken = 0;

    // The frame being read.
    std::string m_token;
    std::string m_frameText;
    int m_pendingCode = -1;  // a code that still waits for its argument
    bool m_skipping = false; // an over-long token: drop bytes up to the next slash

    std::deque<OutputByte> m_output;
    double m_lastByteTime = -1;

    struct PendingAnswer {
        TranscriptEntry entry;
        double sent;  // when its last byte is out
    };
    std::deque<TranscriptEntry> m_transcript;
    std::uint64_t m_transcriptCount = 0;
    std::deque<PendingAnswer> m_pendingTranscript;  // answers scheduled for later
    std::deque<std::string> m_frames;
};

}  // namespace stripmixer
