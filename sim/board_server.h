#pragma once

// Serves BoardModel on a pseudo-terminal in real time, and names the terminal's device as a
// Com number in a folder of comN links (what STRIPMIXER_COM_DIR points at).
//
// Idle costs nothing: the master side is watched by a socket notifier, and timers run only while
// an answer is on its way or an effect is playing.

#include "board_model.h"
#include "client_opens.h"
#include "com_link.h"
#include "faulty_line.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace stripmixer {

class BoardServer : public QObject {
    Q_OBJECT

public:
    explicit BoardServer(BoardOptions options, QObject *parent = nullptr);
    // The board behind a line with `faults` (see LineFaults).
    BoardServer(BoardOptions options, LineFaults faults, QObject *parent = nullptr);
    ~BoardServer() override;

    // Opens the pseudo-terminal, links DIR/comN to it and starts serving. On failure returns
    // false with a message for the user in `error`.
    bool start(const std::string &comDir, int comNumber, std::string &error);
    // Writes every frame and answer to `path`, one line each, as they happen, and a line
    // "# restart" whenever a client's open restarts the board (the first open: nobody else held
    // the port), or a line saying an open came while another client held the port.
    bool openTranscript(const std::string &path, std::string &error);
    // Removes the link (only while it still points at this board's device).
    void stop();
    // Emit changed() at a steady frame rate while an effect plays (only a view needs it).
    void setAnimated(bool animated) { m_animated = animated; }

    const BoardModel &model() const { return m_model; }
    const std::string &devicePath() const { return m_terminal.slavePath(); }
    const std::string &linkPath() const { return m_link.path(); }
    int comNumber() const { return m_comNumber; }
    // Answer bytes thrown away because nobody read them and the terminal's queue was full.
    std::size_t undeliveredBytes() const { return m_undelivered; }
    // Restarts in the middle of an effect that the line's brown-outs caused.
    int brownOuts() const { return m_brownOuts; }
    // Restarts that clients' first opens caused.
    int restarts() const { return m_restarts; }
    // Seconds since the board started: the times of the transcript.
    double now() const;

signals:
    // The strip or the settings may have changed.
    void changed();

private:
    void readFromHost();
    // Clients opened the terminal since the last look: the board restarts for a first open.
    void checkForNewClient();
    void readAvailable();
    void pump();
    // The frames the board has read so far, and `answers`: those whose last byte has just gone
    // onto the line, at `answeredAt`.
    void writeTranscript(const std::vector<std::string> &answers = {}, double answeredAt = 0);
    // The frames and answers so far, then `line` (a "# ..." remark) at `time`.
    void noteInTranscript(double time, const std::string &line);

    BoardModel m_model;
    FaultyLine m_line;
    int m_brownOuts = 0;
    int m_restarts = 0;
    // When the last frame read is whole at the board: a frame without an answer (82/) must
    // still be played then, though no answer byte wakes the board for it.
    double m_wakeAt = -1;
    std::chrono::steady_clock::time_point m_start;
    PseudoTerminal m_terminal;
    ComLink m_link;
    int m_comNumber = 0;
    QSocketNotifier *m_readNotifier = nullptr;
    QTimer m_outputTimer;  // single shot, at the next answer byte's time
    QTimer m_frameTimer;   // repaints while an effect plays
    std::FILE *m_transcript = nullptr;
    std::uint64_t m_transcriptDone = 0;
    // The bytes of the answer going out, since the last answer's end: an answer is logged once
    // its last byte is on the line, not when the board makes it.
    std::string m_answerGoingOut;
    ClientOpens m_clientOpens;
    QSocketNotifier *m_openNotifier = nullptr;
    std::size_t m_undelivered = 0;
    bool m_animated = false;
};

}  // namespace stripmixer
