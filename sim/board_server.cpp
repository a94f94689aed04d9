#include "board_server.h"

#include "printable.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace stripmixer {

namespace {

std::string systemError(const std::string &what, int error)
{
    return what + ": " + std::strerror(error);
}

// The transcript file is the record; the model keeps only what the strip view looks back on.
BoardOptions withShortHistory(BoardOptions options)
{
    options.historyLimit = std::min<std::size_t>(options.historyLimit, 256);
    return options;
}
}  // namespace

BoardServer::BoardServer(BoardOptions options, QObject *parent)
    : BoardServer(std::move(options), LineFaults{}, parent)
{
}

BoardServer::BoardServer(BoardOptions options, LineFaults faults, QObject *parent)
    : QObject(parent), m_model(withShortHistory(std::move(options))), m_line(faults),
      m_start(std::chrono::steady_clock::now())
{
    m_outputTimer.setSingleShot(true);
    m_outputTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_outputTimer, &QTimer::timeout, this, &BoardServer::pump);
    m_frameTimer.setInterval(33);
    connect(&m_frameTimer, &QTimer::timeout, this, &BoardServer::pump);
}

BoardServer::~BoardServer()
{
    stop();
    if (m_transcript)
        std::fclose(m_transcript);
}

double BoardServer::now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

bool BoardServer::start(const std::string &comDir, int comNumber, std::string &error)
{
    if (!m_terminal.open(error))
        return false;
    // A Nano restarts when its port is first opened, and StripMixer counts on meeting a fresh
    // board at each Connect. Watched after this board's own open, so only clients count.
    if (const int failed = m_clientOpens.watch(m_terminal.slavePath())) {
        error = systemError("Cannot watch " + m_terminal.slavePath() + " for clients", failed);
        return false;
    }
    if (!m_link.publish(comDir, comNumber, m_terminal.slavePath(), error))
        return false;
    m_comNumber = comNumber;

    m_openNotifier = new QSocketNotifier(m_clientOpens.descriptor(), QSocketNotifier::Read, this);
    connect(m_openNotifier, &QSocketNotifier::activated, this, [this] {
        checkForNewClient();
        pump();
    });
    m_readNotifier = new QSocketNotifier(m_terminal.master(), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &BoardServer::readFromHost);
    return true;
}

bool BoardServer::openTranscript(const std::string &path, std::string &error)
{
    m_transcript = std::fopen(path.c_str(), "w");
    if (!m_transcript) {
        error = systemError("Cannot write the transcript " + path, errno);
        return false;
    }
    return true;
}

void BoardServer::stop()
{
    m_link.remove();
}

void BoardServer::checkForNewClient()
{
    for (const ClientOpens::Open open : m_clientOpens.takeOpens()) {
        if (open == ClientOpens::Open::WhileHeld) {
            // DTR was high already: the board runs on, and the client holding the port with it.
            noteInTranscript(now(), ClientOpens::kHeldOpenLine);
            continue;
        }
        // What the last client wrote still belongs to the board it talked to, like the bytes a
        // Nano loses while it restarts; a client that writes before the restart loses them as well.
        readAvailable();
        writeTranscript();
        m_model.restart();
        m_line.clear();
        m_answerGoingOut.clear();
        // Answers the last client left unread are no business of the new one.
        ::tcflush(m_terminal.slave(), TCIFLUSH);
        ++m_restarts;
        noteInTranscript(now(), ClientOpens::kRestartLine);
    }
}

void BoardServer::readFromHost()
{
    // The new client's open came before its first frame: restart before reading that frame.
    checkForNewClient();
    readAvailable();
    pump();
}

void BoardServer::readAvailable()
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(m_terminal.master(), buffer, sizeof buffer);
        if (count > 0) {
            const double t = now();
            const std::string_view bytes(buffer, static_cast<std::size_t>(count));
            const bool wasLockedUp = m_line.lockedUp();
            const std::size_t heard = m_line.admit(bytes);
            if (heard > 0) {
                m_model.receive(bytes.substr(0, heard), t);
                m_line.noteFrames(m_model);
                m_wakeAt = std::max(m_wakeAt, t) + static_cast<double>(heard) * BoardModel::kByteTime
                           + BoardModel::kProcessingTime;
            }
            if (m_line.lockedUp() && !wasLockedUp)
                noteInTranscript(t, "# locked up");
            if (heard < bytes.size())
                noteInTranscript(t, "# unheard: " + printable(bytes.substr(heard)));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            break;
        // With the slave held open this does not happen; if it does, stop watching rather than
        // spin on a descriptor that is always "readable".
        std::fprintf(stderr, "stripmixer-board: reading the terminal failed: %s\n",
                     count == 0 ? "end of file" : std::strerror(errno));
        m_readNotifier->setEnabled(false);
        break;
    }
}

void BoardServer::pump()
{
    checkForNewClient();
    const double t = now();
    // Without faults the line hands answers over whole: the timer's millisecond steps must not
    // cut one in two, which a reader's 3 ms between bytes could take for two answers.
    if (const int restarts = m_line.pull(m_model, t)) {
        m_brownOuts += restarts;
        noteInTranscript(t, "# brown-out");
    }
    std::vector<std::size_t> answerEnds;
    const std::string out = m_line.deliver(t, SIZE_MAX, &answerEnds);
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t count = ::write(m_terminal.master(), out.data() + done, out.size() - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            // Nobody is reading and the terminal's queue is full: like a serial line with no
            // one listening, the bytes are gone (the next client's open flushes the rest).
            m_undelivered += out.size() - done;
            break;
        }
    }
    // Answers as they went over the line (garbled, when the line garbled them), without their
    // line end.
    std::vector<std::string> answers;
    std::size_t from = 0;
    for (const std::size_t end : answerEnds) {
        m_answerGoingOut.append(out, from, end - from);
        from = end;
        std::string answer = std::move(m_answerGoingOut);
        m_answerGoingOut.clear();
        if (!answer.empty() && answer.back() == '\n')
            answer.pop_back();
        if (!answer.empty() && answer.back() == '\r')
            answer.pop_back();
        answers.push_back(std::move(answer));
    }
    m_answerGoingOut.append(out, from, std::string::npos);
    writeTranscript(answers, now());

    std::optional<double> next = m_line.nextEvent(m_model);
    if (m_wakeAt > t && (!next || m_wakeAt < *next))
        next = m_wakeAt;
    if (next) {
        const double wait = std::max(0.0, *next - now());
        m_outputTimer.start(static_cast<int>(std::ceil(wait * 1000)));
    } else {
        m_outputTimer.stop();
    }
    if (m_animated && m_model.effectRunning()) {
        if (!m_frameTimer.isActive())
            m_frameTimer.start();
    } else {
        m_frameTimer.stop();
    }
    emit changed();
}

void BoardServer::noteInTranscript(double time, const std::string &line)
{
    writeTranscript();
    if (m_transcript) {
        std::fprintf(m_transcript, "%.6f %s\n", time, line.c_str());
        std::fflush(m_transcript);
    }
}

void BoardServer::writeTranscript(const std::vector<std::string> &answers, double answeredAt)
{
    const std::deque<TranscriptEntry> &entries = m_model.transcript();
    const std::uint64_t total = m_model.transcriptCount();
    const std::uint64_t first = total - entries.size();  // the count of entries let go
    if (m_transcript) {
        // The model's own answers are made, not yet sent: the line's stand in for them.
        bool wrote = false;
        std::size_t answer = 0;
        for (std::uint64_t i = std::max(m_transcriptDone, first); i < total; ++i) {
            const TranscriptEntry &entry = entries[static_cast<std::size_t>(i - first)];
            if (!entry.fromHost)
                continue;
            for (; answer < answers.size() && answeredAt < entry.time; ++answer)
                std::fprintf(m_transcript, "%.6f <- %s\n", answeredAt, printable(answers[answer]).c_str());
            std::fprintf(m_transcript, "%.6f -> %s\n", entry.time, printable(entry.text).c_str());
            wrote = true;
        }
        for (; answer < answers.size(); ++answer)
            std::fprintf(m_transcript, "%.6f <- %s\n", answeredAt, printable(answers[answer]).c_str());
        if (wrote || !answers.empty())
            std::fflush(m_transcript);
    }
    m_transcriptDone = total;
}

}  // namespace stripmixer
