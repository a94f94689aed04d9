#include "upload_command.h"

#include "board_answer.h"
#include "com_ports.h"
#include "qt_clock.h"
#include "sketch_image.h"
#include "sketch_upload.h"

#ifdef _WIN32
#include "serial_port_win32.h"
#include <windows.h>
#else
#include "serial_port_posix.h"
#endif

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace stripmixer {

namespace {

void print(std::FILE *to, const QString &text)
{
    QString shown = text;
    shown.replace(QChar(u'\r'), QChar(u'\n'));
    std::fprintf(to, "%s\n", shown.toLocal8Bit().constData());
    std::fflush(to);
}

// Progress and success go to standard output, anything that went wrong to standard error.
void say(const QString &text)
{
    print(stdout, text);
}

void complain(const QString &text)
{
    print(stderr, text);
}

bool onTerminal()
{
#ifdef _WIN32
    return false;
#else
    return ::isatty(STDOUT_FILENO) == 1;
#endif
}

// Shows the upload's progress: on a terminal one line that grows, elsewhere a line per tenth.
class ProgressLine {
public:
    void show(int percent, const QString &phase)
    {
        if (phase != m_phase) {
            end();
            m_phase = phase;
            m_shown = -1;
        }
        if (onTerminal()) {
            std::fprintf(stdout, "\r%s: %3d%%", phase.toLocal8Bit().constData(), percent);
            m_open = true;
        } else if (percent / 10 != m_shown / 10 || m_shown < 0) {
            std::fprintf(stdout, "%s: %d%%\n", phase.toLocal8Bit().constData(), percent);
            m_printed = percent;
        }
        m_shown = percent;
        std::fflush(stdout);
    }
    void end()
    {
        // Off a terminal only each tenth was printed: the last value goes out too, so that a
        // message quoting it quotes what was shown.
        if (!onTerminal() && m_shown >= 0 && m_shown != m_printed)
            std::fprintf(stdout, "%s: %d%%\n", m_phase.toLocal8Bit().constData(), m_shown);
        if (m_open)
            std::fputc('\n', stdout);
        m_open = false;
        m_printed = m_shown;
        std::fflush(stdout);
    }

private:
    QString m_phase;
    int m_shown = -1;
    int m_printed = -1;
    bool m_open = false;
};

// The port as given: "Com 7", "COM7", "com 7" are the window's numbers; anything else is the
// device itself. Returns the exit status to end with, or -1 when the port is usable.
int resolvePort(const QString &port, int &number, QString &device, QString &portName)
{
    static const QRegularExpression comForm(QStringLiteral("^\\s*com\\s*(\\d+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch com = comForm.match(port);
    number = 0;
    if (com.hasMatch()) {
        number = com.captured(1).toInt();
        portName = QStringLiteral("Com %1").arg(number);
#ifdef _WIN32
        device = QStringLiteral("COM%1").arg(number);
#else
        device = QString::fromStdString(comDevicePath(number));
#endif
        if (number < kFirstComNumber || number > kLastComNumber || device.isEmpty()) {
            complain(QStringLiteral("%1 stands for no serial port here.").arg(portName));
            return 1;
        }
        return -1;
    }
#ifdef _WIN32
    complain(QStringLiteral("Give the port as the window names it, \"Com 5\", or as COM5."));
    return 2;
#else
    device = port;
    portName = port;
    return -1;
#endif
}

// avrdude's run with its progress on the terminal. True when the sketch is on the board.
bool runUpload(const QString &device, const QString &portName)
{
    const QString image = findSketchImage();
    if (!image.isEmpty())
        say(QStringLiteral("Uploading %1 to %2 (%3) from %4")
                .arg(QString::fromLatin1(kSketchName), portName, QDir::toNativeSeparators(device),
                     QDir::toNativeSeparators(image)));
    SketchUpload upload(device, portName, image);
    upload.setPercentOfPhase(true);
    ProgressLine progress;
    QObject::connect(&upload, &SketchUpload::progress, &upload,
                     [&](int, const QString &phase) {
                         // Each phase counts to 100 on the terminal, as avrdude's own bars do.
                         progress.show(upload.outcome() == SketchUpload::Outcome::Uploaded
                                           ? 100 : upload.phasePercent(), phase);
                     });
    QStringList said;
    QObject::connect(&upload, &SketchUpload::output, &upload,
                     [&](const QString &line) { said << line; });
    QEventLoop loop;
    QObject::connect(&upload, &SketchUpload::finished, &loop, [&] { loop.quit(); });
    upload.start();
    if (upload.isRunning())
        loop.exec();
    progress.end();
    if (upload.outcome() != SketchUpload::Outcome::Uploaded) {
        if (upload.outcome() == SketchUpload::Outcome::Failed) {
            complain(QStringLiteral("avrdude said:"));
            for (const QString &line : said)
                complain(QStringLiteral("  ") + line);
        }
        complain(upload.resultText());
        return false;
    }
    say(upload.resultText());
    return true;
}

// The board as the window meets it: opened at 115200, given its start-up, asked "90/".
// Returns the exit status.
int askUploadedBoard(int number, const QString &device, const QString &portName)
{
    say(QStringLiteral("Asking the board on %1 who it is...").arg(portName));
    QtClock clock;
    BoardAnswer answer;
#ifdef _WIN32
    Q_UNUSED(number);
    Q_UNUSED(device);
    Win32SerialPort serial;
    answer = askBoard(serial, clock, portName.toStdString());
#else
    if (number != 0) {
        PosixSerialPort serial;
        answer = askBoard(serial, clock, portName.toStdString());
    } else {
        // A device by its name: a folder of our own makes it Com 1 for the link.
        QTemporaryDir folder;
        const QString target = QFileInfo(device).absoluteFilePath();
        if (!folder.isValid() || !QFile::link(target, folder.filePath(QStringLiteral("com1")))) {
            complain(QStringLiteral("Could not make a place to reach %1 from.").arg(device));
            return 1;
        }
        PosixSerialPort serial(folder.path().toStdString());
        answer = askBoard(serial, clock, "Com 1");
    }
#endif
    if (!answer.identified) {
        if (!answer.said.empty())
            complain(QString::fromLatin1(answer.said.c_str()));
        complain(QStringLiteral("The upload went through, but the board on %1 does not answer as %2.")
                .arg(portName, QString::fromLatin1(kSketchName)));
        return 1;
    }
    say(QStringLiteral("The board on %1 answers as %2.").arg(portName, QString::fromLatin1(kSketchName)));
    return 0;
}

}  // namespace

int uploadSketchCommand(const QString &port)
{
    int number = 0;
    QString device;
    QString portName;
    if (const int status = resolvePort(port, number, device, portName); status >= 0)
        return status;
    if (!runUpload(device, portName))
        return 1;
    return askUploadedBoard(number, device, portName);
}

}  // namespace stripmixer
