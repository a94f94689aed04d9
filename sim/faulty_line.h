#pragma once

// What lies between the board and the program on real hardware, for trying the program against
// it: a USB serial adapter that holds answers back or hands them over in pieces, a noisy line
// that garbles bytes, a weak power supply that restarts the board in the middle of an effect,
// and a sketch that locks up while its adapter stays plugged in. The in-memory port and
// stripmixer-board share it, so fast tests and the real-time board meet the same faults.

#include "board_model.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stripmixer {

struct LineFaults {
    double latency = 0;          // seconds each answer (or piece) is held back
    std::size_t pieceBytes = 0;  // answers handed over this many bytes at a time; 0: whole
    double pieceGap = 0;         // seconds between two pieces of an answer
    int corruptEvery = 0;        // every Nth answer byte gets its lowest bit flipped; 0: none
    int brownOutEvery = 0;       // every Nth effect frame: the board restarts while it plays
    double brownOutAfter = 1.0;  // seconds after that frame arrived
    int lockUpAt = 0;            // the board locks up (once) on the Nth frame after a restart; 0: never

    bool any() const
    {
        return latency > 0 || pieceBytes > 0 || pieceGap > 0 || corruptEvery > 0 || brownOutEvery > 0
               || lockUpAt > 0;
    }
};

class FaultyLine {
public:
    explicit FaultyLine(LineFaults faults = {});

    // Of `bytes` from the program, how many the board gets: all of them, unless it locks up
    // when it comes to the frame among them that `lockUpAt` names, or has locked up before.
    std::size_t admit(std::string_view bytes);
    // The sketch has locked up: it reads nothing more, so it carries out and answers nothing
    // after what it had, until a restart (a new client's open, as DTR resets a Nano). It locks
    // up once in its life.
    bool lockedUp() const { return m_lockedUp; }
    // After the board was given bytes: counts the effect frames among them for the brown-outs.
    void noteFrames(const BoardModel &board);
    // Plays the board up to `now` and moves what it sent onto the line, restarting it where a
    // brown-out is due. Returns how many brown-outs happened.
    int pull(BoardModel &board, double now);
    // Up to `max` bytes the line has handed over by `now`. With `answerEnds`, also where an
    // answer's last byte is among them: the count of bytes up to and including it, in order.
    std::string deliver(double now, std::size_t max, std::vector<std::size_t> *answerEnds = nullptr);
    // When the next byte is handed over, or the line or board has something to do; nothing
    // when nothing is on its way.
    std::optional<double> nextEvent(const BoardModel &board) const;
    // A new client: what was on its way is gone, and the board restarts anyway (and reads
    // again if it had locked up).
    void clear();

    const LineFaults &faults() const { return m_faults; }

private:
    struct Byte {
        double time;
        char byte;
        bool endsAnswer;  // the line end the board sent, whatever the line made of it
    };
    void take(BoardModel &board, double upTo);
    void release(double lastByteTime);
    std::optional<double> heldRelease(const BoardModel &board) const;
    // The sketch starts anew: it reads from the next frame on, counted from one.
    void restartReading();

    LineFaults m_faults;
    std::deque<Byte> m_held;     // a piece still being gathered
    std::deque<Byte> m_onLine;   // with the time each is handed over
    double m_lastRelease = -1;   // when the last piece of this answer went
    bool m_inAnswer = false;     // between an answer's first byte and its line end
    std::uint64_t m_bytes = 0;
    std::uint64_t m_framesSeen = 0;
    int m_effects = 0;
    std::deque<double> m_brownOuts;
    frames::FrameEnds m_frameEnds{};
    int m_framesSinceRestart = 0;  // frames the board has read whole
    bool m_lockedUp = false;
    bool m_hasLockedUp = false;
};

}  // namespace stripmixer
