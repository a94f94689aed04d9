/*
 * Runs the stripmixer-board executable as a child process serving one numbered port in a COM
 * folder, and reads back the transcript file it writes. start launches it with its folder, number
 * and transcript path, then waits until the board names its terminal and the link file exists. The
 * transcript path set by start is the file that transcriptLines, restarts, openFresh and
 * framesReceived read, so start has to come first. The destructor stops a process still running,
 * asking first and killing after a wait. Built without STRIPMIXER_BOARD_PATH, start returns false.
 */
#include "board_process.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cerrno>

namespace stripmixer::test {

BoardProcess::~BoardProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // If it has not exited 5 s after terminate, kill makes sure the test does not leave the
        // board running.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

bool BoardProcess::start(const std::string &comDir, int number, const QStringList &extra)
{
#ifdef STRIPMIXER_BOARD_PATH
    const QString dir = QString::fromStdString(comDir);
    m_linkPath = dir + QStringLiteral("/com%1").arg(number);
    m_transcriptPath = dir + QStringLiteral("/transcript-%1.txt").arg(number);
    // The board's stderr goes to the test's own, while stdout stays readable for the wait below.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(STRIPMIXER_BOARD_PATH),
                    QStringList{QStringLiteral("--com-dir"), dir, QStringLiteral("--com"),
                                QString::number(number), QStringLiteral("--transcript"),
                                m_transcriptPath}
                        + extra);
    if (!m_process.waitForStarted(10000))
        return false;
    // The board names its terminal once its link is in place. The link alone proves nothing: one
    // left by a killed board may name a terminal that another program has since been given.
    QByteArray said;
    // The wait also ends when the process exits, so the state check after it tells a board that
    // came up from one that died, and the link must exist as well.
    return QTest::qWaitFor(
        [&] {
            said += m_process.readAllStandardOutput();
            return said.contains(" is /dev/") || m_process.state() == QProcess::NotRunning;
        },
        10000)
           && m_process.state() == QProcess::Running && QFileInfo::exists(m_linkPath);
#else
    (void)comDir;
    (void)number;
    (void)extra;
    return false;
#endif
}

std::vector<std::string> BoardProcess::transcriptLines() const
{
    QFile file(m_transcriptPath);
    std::vector<std::string> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Drops everything up to the first space (the time); a line with no space gives indexOf -1
        // and is kept whole.
        const QByteArray text = line.mid(line.indexOf(' ') + 1);
        if (text.isEmpty() || text.startsWith('#'))
            continue;
        lines.push_back(text.toStdString());
    }
    return lines;
}

int BoardProcess::restarts() const
{
    QFile file(m_transcriptPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Each " # restart" line in the whole file counts once.
    return int(file.readAll().count(" # restart\n"));
}

PortHandleType BoardProcess::openFresh(SerialPort &port, int number, int &error)
{
    // Counted before the open, so only a restart that comes after this open ends the wait.
    const int before = restarts();
    const PortHandleType handle = port.open(number, error);
    if (handle == kNoPort)
        return kNoPort;
    // On a timeout the handle is closed again, so the port is not left open, and the error becomes
    // ETIMEDOUT.
    if (!QTest::qWaitFor([&] { return restarts() > before; }, 5000)) {
        port.close(handle);
        error = ETIMEDOUT;
        return kNoPort;
    }
    return handle;
}

std::vector<std::string> BoardProcess::framesReceived() const
{
    std::vector<std::string> frames;
    for (const std::string &line : transcriptLines()) {
        // rfind at position 0 tests for the "-> " prefix, and substr(3) removes it.
        if (line.rfind("-> ", 0) == 0)
            frames.push_back(line.substr(3));
    }
    return frames;
}

}  // namespace stripmixer::test
