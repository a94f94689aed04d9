#pragma once

// How a simulated board (stripmixer-board, stripmixer-simavr) becomes a serial port: a
// pseudo-terminal set up like the Nano's line, named Com N by a link comN in the folder that
// STRIPMIXER_COM_DIR points at. POSIX only.

#include <string>

namespace stripmixer {

// A pseudo-terminal that passes bytes as a serial line at 115200 does. Both sides close with it.
class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // On failure returns false with a message for the user in `error`, and holds nothing.
    bool open(std::string &error);

    // The board's side, non-blocking.
    int master() const { return m_master; }
    // Held open so the master never sees a hang-up between clients.
    int slave() const { return m_slave; }
    // The device a client opens, "/dev/pts/N".
    const std::string &slavePath() const { return m_slavePath; }

private:
    void close();

    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

// The link DIR/comN to a board's device. Removed when it goes, but only while it still names
// that device: another board may have taken the number over since.
class ComLink {
public:
    ComLink() = default;
    ~ComLink() { remove(); }
    ComLink(const ComLink &) = delete;
    ComLink &operator=(const ComLink &) = delete;

    // Creates the folder if missing and links comN to `device`. A link left by a board that died
    // is replaced: its terminal is gone, or its number has come back as `device` itself. An
    // entry that is not a link, or a link to another live device, is left alone and refused.
    // On failure returns false with a message for the user in `error`.
    bool publish(const std::string &comDir, int comNumber, const std::string &device,
                 std::string &error);
    void remove();

    // "DIR/comN" while published, else empty.
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
    std::string m_device;
};

}  // namespace stripmixer
