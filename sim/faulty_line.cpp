/*
 * Models the path between a BoardModel and the program. The board's bytes are taken one at a time
 * and may be garbled. They are gathered into a piece in m_held and then released onto m_onLine
 * with the time each is handed over, which deliver() follows. The program's bytes pass through
 * admit(), which stops at the lock-up frame, and noteFrames() schedules brown-outs from the
 * transcript. pull() plays each due brown-out before taking the board's output up to now, and
 * clear() drops whatever was in transit.
 */
#include "faulty_line.h"

#include "protocol.h"
#include "strip_effects.h"

#include <algorithm>

namespace stripmixer {

namespace {
// An adapter hands over a part-gathered piece once the board has paused this long.
constexpr double kHoldLimit = 0.005;

// "7/" and the like: a frame that starts an effect.
bool isEffectFrame(const std::string &text)
{
    if (text.size() < 2 || text.back() != '/')
        return false;
    const std::string digits = text.substr(0, text.size() - 1);
    // Only one to three decimal digits are accepted, so std::stoi neither throws nor overflows:
    // "12/" gives 12, while "/" or "x2/" is not an effect frame.
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return effects::kindOf(std::stoi(digits)) != effects::None;
}
}  // namespace

FaultyLine::FaultyLine(LineFaults faults)
    : m_faults(faults)
{
}

std::size_t FaultyLine::admit(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // lockUpAt counts from one. With 3, once two whole frames have been read, the next byte
        // (the first of the third frame) locks the sketch, so none of that frame arrives.
        // m_hasLockedUp keeps this to once, since restarts clear only m_lockedUp.
        if (!m_hasLockedUp && m_faults.lockUpAt > 0 && m_framesSinceRestart == m_faults.lockUpAt - 1)
            m_lockedUp = m_hasLockedUp = true;
        if (m_lockedUp)
            return i;
        if (m_frameEnds.take(bytes[i]))
            ++m_framesSinceRestart;
    }
    return bytes.size();
}

void FaultyLine::noteFrames(const BoardModel &board)
{
    const auto &entries = board.transcript();
    const std::uint64_t total = board.transcriptCount();
    // The transcript may keep only its latest entries while transcriptCount counts all of them.
    // With 120 in all and 100 kept, entries[0] is number 20, and entries already counted or
    // dropped are skipped.
    const std::uint64_t first = total - entries.size();
    for (std::uint64_t i = std::max(m_framesSeen, first); i < total; ++i) {
        const TranscriptEntry &entry = entries[static_cast<std::size_t>(i - first)];
        if (!entry.fromHost || !isEffectFrame(entry.text) || m_faults.brownOutEvery <= 0)
            continue;
        // With brownOutEvery 3, the 3rd, 6th and so on effect frames each schedule a brown-out at
        // their arrival plus brownOutAfter. The check above keeps the modulo off zero.
        if (++m_effects % m_faults.brownOutEvery == 0)
            m_brownOuts.push_back(entry.time + m_faults.brownOutAfter);
    }
    m_framesSeen = total;
}

void FaultyLine::release(double lastByteTime)
{
    // A piece leaves no sooner than latency after its last byte, and no sooner than pieceGap after
    // the previous piece of this answer. For example, last byte at 2.0, latency 0.1, previous
    // piece at 2.05 and gap 0.1 give 2.15.
    double at = lastByteTime + m_faults.latency;
    if (m_lastRelease >= 0)
        at = std::max(at, m_lastRelease + m_faults.pieceGap);
    if (!m_onLine.empty())
        at = std::max(at, m_onLine.back().time);  // the line keeps its order
    for (const Byte &b : m_held)
        m_onLine.push_back({at, b.byte, b.endsAnswer});
    m_held.clear();
    m_lastRelease = m_inAnswer ? at : -1;
}

std::optional<double> FaultyLine::heldRelease(const BoardModel &board) const
{
    if (m_held.empty())
        return std::nullopt;
    // A part-gathered piece goes once the board stays quiet for kHoldLimit after its last byte. If
    // the last held byte came at 1.000, a next byte at 1.003 keeps it held, while one at 1.010 (or
    // none) releases it at 1.005.
    const double limit = m_held.back().time + kHoldLimit;
    const std::optional<double> next = board.nextOutputTime();
    if (next && *next <= limit)
        return std::nullopt;  // more of it is coming
    return limit;
}

void FaultyLine::take(BoardModel &board, double upTo)
{
    for (;;) {
        if (const std::optional<double> release = heldRelease(board); release && *release <= upTo) {
            this->release(*release);
            continue;
        }
        const std::optional<double> next = board.nextOutputTime();
        if (!next || *next > upTo)
            return;
        const std::string one = board.takeOutput(*next, 1);
        if (one.empty())
            return;
        char byte = one[0];
        ++m_bytes;
        // Every corruptEvery-th byte the board sends is garbled, so 'A' becomes '@'. endsAnswer
        // and m_inAnswer use the byte as sent, so a garbled line end still ends the answer.
        if (m_faults.corruptEvery > 0 && m_bytes % static_cast<std::uint64_t>(m_faults.corruptEvery) == 0)
            byte = static_cast<char>(byte ^ 0x01);
        m_held.push_back({*next, byte, one[0] == '\n'});
        m_inAnswer = one[0] != '\n';
        const bool pieceFull = m_faults.pieceBytes > 0 && m_held.size() >= m_faults.pieceBytes;
        if (!m_inAnswer || pieceFull)
            release(*next);
    }
}

int FaultyLine::pull(BoardModel &board, double now)
{
    int brownOuts = 0;
    // Due brown-outs are played in time order. The output before each one reaches the line, and
    // the board is advanced to that moment, so effectRunning tells whether the strip was lit then.
    while (!m_brownOuts.empty() && m_brownOuts.front() <= now) {
        const double at = m_brownOuts.front();
        m_brownOuts.pop_front();
        take(board, at);
        board.advance(at);
        // Only a strip that is lit draws the current that browns the board out.
        if (board.effectRunning()) {
            // The unsent piece dies with the board, but bytes already on m_onLine still arrive. A
            // brown-out that comes while no effect is playing is simply dropped.
            board.restart();
            restartReading();
            m_held.clear();
            m_inAnswer = false;
            m_lastRelease = -1;
            ++brownOuts;
        }
    }
    take(board, now);
    board.advance(now);
    return brownOuts;
}

std::string FaultyLine::deliver(double now, std::size_t max, std::vector<std::size_t> *answerEnds)
{
    std::string bytes;
    // Stops at max or at the first byte not yet due. For "ok\n", answerEnds gets 3.
    while (!m_onLine.empty() && m_onLine.front().time <= now && bytes.size() < max) {
        bytes += m_onLine.front().byte;
        if (answerEnds && m_onLine.front().endsAnswer)
            answerEnds->push_back(bytes.size());
        m_onLine.pop_front();
    }
    return bytes;
}

std::optional<double> FaultyLine::nextEvent(const BoardModel &board) const
{
    std::optional<double> next;
    const auto consider = [&next](std::optional<double> t) {
        if (t && (!next || *t < *next))
            next = t;
    };
    if (!m_onLine.empty())
        consider(m_onLine.front().time);
    consider(board.nextOutputTime());
    consider(heldRelease(board));
    if (!m_brownOuts.empty())
        consider(m_brownOuts.front());
    return next;
}

void FaultyLine::clear()
{
    m_held.clear();
    m_onLine.clear();
    m_inAnswer = false;
    m_lastRelease = -1;
    m_brownOuts.clear();
    restartReading();
}

void FaultyLine::restartReading()
{
    m_frameEnds = {};
    m_framesSinceRestart = 0;
    m_lockedUp = false;
}

}  // namespace stripmixer
