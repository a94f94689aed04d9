#include "conversation.h"

#include <algorithm>

namespace stripmixer {

namespace {
const std::string kNothing;
}  // namespace

Conversation::Id Conversation::expect(const std::string &frame, bool owned)
{
    Entry entry;
    entry.id = ++m_next;
    entry.frame = frame;
    entry.can = answersTo(frame);
    entry.owned = owned;
    m_entries.push_back(std::move(entry));
    // Frames nobody reads for ("82/" dragged across its range) cannot pile up.
    while (m_entries.size() > kMostKept)
        m_entries.pop_front();
    return m_next;
}

void Conversation::prune()
{
    std::erase_if(m_entries, [](const Entry &e) { return !e.owned && (e.taken || e.givenUp); });
}

Conversation::Id Conversation::take(AnswerKind kind, std::string_view answer, std::size_t answersLeft)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->taken || it->givenUp || !canHave(it->can.kinds, kind))
            continue;
        if (it->can.optional) {
            // Taken by this one only if enough answers are left for the frames after it that must
            // have one of this kind.
            const auto mustCome = std::count_if(std::next(it), m_entries.end(), [kind](const Entry &e) {
                return !e.taken && !e.givenUp && !e.can.optional && canHave(e.can.kinds, kind);
            });
            if (answersLeft + 1 <= static_cast<std::size_t>(mustCome))
                continue;
        }
        it->taken = true;
        it->answer = std::string(answer);
        // The board answers in order: whatever was sent before this frame and is still open
        // has had its turn.
        for (auto before = m_entries.begin(); before != it; ++before) {
            if (!before->taken)
                before->givenUp = true;
        }
        const Id id = it->id;
        prune();
        return id;
    }
    return 0;
}

const Conversation::Entry *Conversation::find(Id id) const
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
    return it == m_entries.end() ? nullptr : &*it;
}

bool Conversation::taken(Id id) const
{
    const Entry *e = find(id);
    return e && e->taken;
}

bool Conversation::awaiting(Id id) const
{
    const Entry *e = find(id);
    return e && !e->taken && !e->givenUp;
}

const std::string &Conversation::answer(Id id) const
{
    const Entry *e = find(id);
    return e ? e->answer : kNothing;
}

const std::string &Conversation::frame(Id id) const
{
    const Entry *e = find(id);
    return e ? e->frame : kNothing;
}

void Conversation::forget(Id id)
{
    // One still awaited stays, so that its answer, if late, is taken by it and by no other.
    for (Entry &e : m_entries) {
        if (e.id == id)
            e.owned = false;
    }
    prune();
}

void Conversation::clear()
{
    m_entries.clear();
}

std::size_t Conversation::awaitingCount() const
{
    return static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry &e) {
        return !e.taken && !e.givenUp;
    }));
}

}  // namespace stripmixer
