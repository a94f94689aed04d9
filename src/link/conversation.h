#pragma once

// Which frame an answer belongs to. The sketch does one thing at a time and answers in the
// order it was sent, so an answer is the oldest awaiting frame's that can have its kind; where
// it stands in a read says nothing (a read may hold the answer to "82/" before its own, or
// nothing at all while an effect plays).

#include "protocol.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace stripmixer {

class Conversation {
public:
    using Id = std::uint64_t;

    // A frame gone out, awaiting its answer. Returns its id (never 0). A frame `owned` is kept,
    // answered or not, until its waiter forgets it; the others go once they are settled.
    Id expect(const std::string &frame, bool owned);

    // `answer` of `kind` came, with `answersLeft` more in the same read after it. Returns the
    // id of the frame that takes it, 0 when no awaited frame can have it. A frame whose answer
    // may not come at all ("82/") takes one only when the read holds more answers than the
    // frames after it that must have one of this kind; a frame answered means every one before
    // it will not be any more.
    Id take(AnswerKind kind, std::string_view answer, std::size_t answersLeft);

    // Whether frame `id` has been answered, and with what ("OK", "ER", "NP16", …).
    bool taken(Id id) const;
    // Still waiting: neither answered nor given up.
    bool awaiting(Id id) const;
    const std::string &answer(Id id) const;
    // The frame `id` stands for.
    const std::string &frame(Id id) const;

    // The waiter of `id` has finished with it; if it is still awaited, its answer is taken by it
    // when it comes, and then it goes.
    void forget(Id id);
    // The connection ended: nothing is awaited any more.
    void clear();

    std::size_t awaitingCount() const;

private:
    struct Entry {
        Id id = 0;
        std::string frame;
        FrameAnswers can;
        bool taken = false;
        bool givenUp = false;  // a later frame was answered first
        bool owned = false;
        std::string answer;
    };
    const Entry *find(Id id) const;
    void prune();
    // More frames than any sequence of the window sends before it reads.
    static constexpr std::size_t kMostKept = 64;

    std::deque<Entry> m_entries;
    Id m_next = 0;
};

}  // namespace stripmixer
