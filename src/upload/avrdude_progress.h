#pragma once

// Reads avrdude's progress bars ("Writing | ####... | 100% 0.76s") as they grow, one character
// at a time as avrdude prints them when its output is no terminal, and its lines for what went
// wrong.

#include <QString>

namespace stripmixer {

class AvrdudeProgress {
public:
    enum class Phase { Connecting, Writing, Verifying, Done };

    // Feeds what avrdude wrote since the last call. True when the percentage or phase changed.
    bool feed(const QString &text);

    Phase phase() const { return m_phase; }
    // Of the phase: 0 … 100.
    int phasePercent() const { return m_hashes * 2; }
    // Of the whole upload: writing is the first half, verifying the second.
    int percent() const;
    // Whether the bootloader answered: avrdude got through to the chip's signature.
    bool inSync() const { return m_inSync; }
    bool verified() const { return m_verified; }

    // What avrdude said about the failure, by kind.
    bool notInSync() const { return m_notInSync; }
    bool portBusy() const { return m_portBusy; }
    bool portMissing() const { return m_portMissing; }
    bool portRefused() const { return m_portRefused; }
    bool verificationFailed() const { return m_verificationFailed; }
    // avrdude's last error line, for failures with no words of our own.
    const QString &lastError() const { return m_lastError; }

private:
    void line(const QString &text);

    Phase m_phase = Phase::Connecting;
    bool m_inBar = false;
    bool m_barOnLine = false;
    bool m_wrote = false;
    int m_hashes = 0;
    QString m_line;
    bool m_inSync = false;
    bool m_verified = false;
    bool m_notInSync = false;
    bool m_portBusy = false;
    bool m_portMissing = false;
    bool m_portRefused = false;
    bool m_verificationFailed = false;
    QString m_lastError;
};

}  // namespace stripmixer
