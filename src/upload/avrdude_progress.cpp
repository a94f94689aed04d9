/*
 * Turns avrdude's output into a phase and a percentage, one character at a time. Inside a bar,
 * each '#' counts toward 50 hashes of 2% each. Every other character goes into the current line,
 * and at CR or LF that line goes to line(), which sets the failure flags and remembers the last
 * error. The phase moves from Connecting to Writing on a "Writing |" head, then to Verifying on a
 * "Reading |" head after a write, and to Done on the "verified" line.
 */
#include "avrdude_progress.h"

namespace stripmixer {

int AvrdudeProgress::percent() const
{
    // Writing fills 0–50 and verifying fills 50–100. For example, 30 hashes while verifying gives
    // a phasePercent of 60, so the result is 50 + 60/2 = 80.
    switch (m_phase) {
    case Phase::Connecting: return 0;
    case Phase::Writing: return phasePercent() / 2;
    case Phase::Verifying: return 50 + phasePercent() / 2;
    case Phase::Done: return 100;
    }
    return 0;
}

bool AvrdudeProgress::feed(const QString &text)
{
    const int before = percent();
    const Phase phaseBefore = m_phase;
    for (const QChar c : text) {
        if (m_inBar) {
            if (c == u'#') {
                // The cap of 50 keeps phasePercent at 100 or below, however many '#' avrdude
                // prints.
                if (m_hashes < 50)
                    ++m_hashes;
                continue;
            }
            // A '|' or a line end closes the bar, and the character then falls through. The '|'
            // joins m_line, and a line end still flushes the line.
            if (c == u'|' || c == u'\n' || c == u'\r')
                m_inBar = false;
        }
        if (c == u'\n' || c == u'\r') {
            line(m_line);
            m_line.clear();
            // This stops the head test for the rest of a bar's line, so the tail " | 100% 0.76s"
            // cannot start a bar again.
            m_barOnLine = false;
            continue;
        }
        m_line += c;
        if (m_barOnLine)
            continue;
        // This is tested after every character, so the head matches as soon as its '|' arrives,
        // before the first '#' follows it.
        const QString trimmed = m_line.trimmed();
        // The bar's head; what follows it are the '#'s.
        if (trimmed == QStringLiteral("Writing |") || trimmed == QStringLiteral("Reading |")) {
            const bool writing = trimmed.startsWith(QStringLiteral("Writing"));
            m_inBar = true;
            m_barOnLine = true;
            m_hashes = 0;
            if (writing) {
                m_wrote = true;
                m_phase = Phase::Writing;
            } else if (m_wrote) {
                // Reading back what was written; a read before any writing is the signature's.
                m_phase = Phase::Verifying;
            }
        }
    }
    // The phase is compared on its own because a full write bar followed by the Reading head
    // leaves percent at 50 either way (50 hashes → 50; 0 hashes verifying → 50 + 0).
    return percent() != before || m_phase != phaseBefore;
}

void AvrdudeProgress::line(const QString &text)
{
    // Matching ignores case. Every flag here is only ever set, never cleared, for the life of the
    // object.
    const QString lower = text.toLower();
    if (lower.contains(QStringLiteral("device signature =")))
        m_inSync = true;
    if (lower.contains(QStringLiteral("not in sync")) || lower.contains(QStringLiteral("not responding")))
        m_notInSync = true;
    if (lower.contains(QStringLiteral("bytes of flash verified"))) {
        m_verified = true;
        m_phase = Phase::Done;
    }
    if (lower.contains(QStringLiteral("verification error")) || lower.contains(QStringLiteral("mismatch")))
        m_verificationFailed = true;
    // The port flags need "open" on the same line, so a "busy" or "permission denied" said about
    // something else does not count.
    const bool opening = lower.contains(QStringLiteral("open"));
    if (opening && lower.contains(QStringLiteral("busy")))
        m_portBusy = true;
    if (opening && lower.contains(QStringLiteral("no such file")))
        m_portMissing = true;
    if (opening && lower.contains(QStringLiteral("permission denied")))
        m_portRefused = true;
    // A pseudo-terminal or an adapter without modem lines cannot pulse DTR itself: avrdude says
    // so and carries on, so it is no reason to give up.
    if ((lower.contains(QStringLiteral("error")) && !lower.contains(QStringLiteral("tiocm")))
        && !text.trimmed().isEmpty())
        m_lastError = text.trimmed();
}

}  // namespace stripmixer
