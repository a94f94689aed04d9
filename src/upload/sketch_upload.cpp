/*
 * Uploads the sketch's image by running avrdude in a QProcess. start checks the image, the program
 * and the port before anything runs, and tryRate then launches avrdude at each rate in turn. The
 * output goes through onOutput into AvrdudeProgress and out through the progress and output
 * signals. The process's end goes to onFinished, which chooses between success, a port problem,
 * the next rate and a failure message. One timer checks that the device still exists, and another
 * stops an avrdude that is stuck. The ends handled here reach finish, and isRunning (the outcome
 * still Running) guards each handler, so signals that come after it do nothing.
 */
#include "sketch_upload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace stripmixer {

namespace {

// How often the port's device is looked for while avrdude runs: an unplugged board is noticed
// this soon, whatever avrdude makes of it.
constexpr int kDeviceCheckMs = 200;
// avrdude ends by itself well within this (two attempts of about six seconds at each rate, a
// few seconds of writing); a process still there after it is stuck.
constexpr int kLongestRunMs = 120'000;

QString sketch()
{
    return QString::fromLatin1(kSketchName);
}

}  // namespace

SketchUpload::SketchUpload(QString device, QString portName, QString image, QObject *parent)
    : QObject(parent), m_device(std::move(device)), m_portName(std::move(portName)),
      m_image(std::move(image))
{
    // The watch runs only while avrdude runs: tryRate starts it, and finish and stopProcess stop
    // it.
    m_deviceWatch.setInterval(kDeviceCheckMs);
    connect(&m_deviceWatch, &QTimer::timeout, this, &SketchUpload::checkDevice);
}

SketchUpload::~SketchUpload()
{
    // This kills an avrdude that is still running, so the process does not outlive the object.
    stopProcess();
}

QString SketchUpload::defaultAvrdude()
{
    // The program's own folder is searched first, and the PATH only when nothing is found there.
    QStringList beside;
    if (QCoreApplication::instance())
        beside << QCoreApplication::applicationDirPath();
    const QString own = QStandardPaths::findExecutable(QStringLiteral("avrdude"), beside);
    return own.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("avrdude")) : own;
}

void SketchUpload::start()
{
    // A second call does nothing, even after the upload has finished.
    if (m_started)
        return;
    m_started = true;
    if (m_image.isEmpty() || !QFileInfo(m_image).isFile()) {
        finish(Outcome::ImageMissing,
               QStringLiteral("The image of %1 (%2) was not found beside StripMixer or in its share "
                              "folder. Install StripMixer again, or upload the sketch with the "
                              "Arduino IDE.")
                   .arg(sketch(), QString::fromLatin1(kSketchImageName)));
        return;
    }
    // A program given to setAvrdude is kept; only an empty one is looked up.
    if (m_avrdude.isEmpty())
        m_avrdude = defaultAvrdude();
    if (m_avrdude.isEmpty()) {
#ifdef _WIN32
        finish(Outcome::AvrdudeMissing,
               QStringLiteral("avrdude.exe, which uploads the sketch, was not found beside StripMixer "
                              "or on the PATH. Install StripMixer again, or upload %1 with the "
                              "Arduino IDE.").arg(sketch()));
#else
        finish(Outcome::AvrdudeMissing,
               QStringLiteral("avrdude, which uploads the sketch, is not installed. Install the "
                              "package avrdude (sudo apt install avrdude) and try again.\r\rOr "
                              "upload %1 with the Arduino IDE.").arg(sketch()));
#endif
        return;
    }
    // Probing first gives a missing, held or refused port its own message before avrdude runs.
    // Unusable goes on to avrdude, which will either manage or say why it cannot.
    switch (probePort(m_device)) {
    case PortState::Missing:
        finish(Outcome::NoSuchPort,
               QStringLiteral("%1 (%2) is not there: is the board plugged in?").arg(m_portName, m_device));
        return;
    case PortState::InUse:
        finish(Outcome::PortInUse,
               QStringLiteral("%1 is used by another program. Close it (a serial monitor, another "
                              "StripMixer, the Arduino IDE's upload) and try again.").arg(m_portName));
        return;
    case PortState::Refused:
        finish(Outcome::PortRefused,
               QStringLiteral("Access to %1 (%2) was refused, so nothing could be uploaded.")
                   .arg(m_portName, m_device));
        return;
    case PortState::Unusable:
    case PortState::Free:
        break;
    }
    tryRate(0);
}

void SketchUpload::tryRate(int index)
{
    m_rateIndex = index;
    m_rate = m_rates.value(index);
    // Each rate starts a fresh parse. Without this, the previous rate's flags and its last error
    // would be judged again after the next run.
    m_progress = AvrdudeProgress();
    m_pendingLine.clear();
    emit progress(0, phaseText());

    m_process = std::make_unique<QProcess>();
    // Merging the channels gives one ordered stream, whichever of the two avrdude writes its bars
    // and messages to.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process.get(), &QProcess::readyRead, this, &SketchUpload::onOutput);
    connect(m_process.get(), &QProcess::finished, this, &SketchUpload::onFinished);
    connect(m_process.get(), &QProcess::errorOccurred, this, &SketchUpload::onProcessError);
    // -x attempts sets how many sync tries the arduino programmer makes at this rate, and -U
    // flash:w:…:i writes the Intel hex file to flash.
    const QStringList arguments = {
        QStringLiteral("-c"), QStringLiteral("arduino"),
        QStringLiteral("-p"), QStringLiteral("atmega328p"),
        QStringLiteral("-P"), m_device,
        QStringLiteral("-b"), QString::number(m_rate),
        // The bootloader erases each page as it writes it; a chip erase it cannot do.
        QStringLiteral("-D"),
        QStringLiteral("-x"), QStringLiteral("attempts=%1").arg(m_attempts),
        QStringLiteral("-U"), QStringLiteral("flash:w:%1:i").arg(QDir::toNativeSeparators(m_image)),
    };
    // The full command line goes out first, so the log shows what was run before its output.
    emit output(QStringLiteral("%1 %2").arg(m_avrdude, arguments.join(QLatin1Char(' '))));
    m_process->start(m_avrdude, arguments);
    m_deviceWatch.start();
    // The timer is bound to this run's process. When the process is deleted, whether replaced by
    // the next rate or stopped, the timer goes with it and cannot fire against a later run.
    QTimer::singleShot(kLongestRunMs, m_process.get(), [this] {
        if (!isRunning())
            return;
        stopProcess();
        finish(Outcome::Failed,
               QStringLiteral("avrdude did not finish uploading to %1 within two minutes and was "
                              "stopped. Unplug the board, plug it in again and upload once more.")
                   .arg(m_portName));
    });
}

void SketchUpload::onOutput()
{
    // A progress dialog runs events while it shows a value: avrdude's next output and its end
    // may come meanwhile. Both wait for the reading under way, so all is read in order and the
    // end is judged on all of it.
    if (m_reading) {
        m_moreOutput = true;
        return;
    }
    m_reading = true;
    do {
        m_moreOutput = false;
        // The loop stops once the upload has ended, for instance when a slot connected to progress
        // cancelled it during an emit.
        if (!m_process || !isRunning())
            break;
        const QString text = QString::fromLocal8Bit(m_process->readAll());
        // Line by line, so the end of one bar shows before the next begins.
        for (qsizetype from = 0; from < text.size() && isRunning();) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
            const qsizetype next = end < 0 ? text.size() : end + 1;
            if (m_progress.feed(text.mid(from, next - from)))
                emit progress(m_progress.percent(), phaseText());
            from = next;
        }
        // The output signal has its own buffer: only complete lines are sent, trimmed, and empty
        // ones are dropped. A partial line waits in m_pendingLine for the next read.
        m_pendingLine += text;
        for (qsizetype end; isRunning() && (end = m_pendingLine.indexOf(QLatin1Char('\n'))) >= 0;) {
            const QString line = m_pendingLine.left(end).trimmed();
            m_pendingLine.remove(0, end + 1);
            if (!line.isEmpty())
                emit output(line);
        }
    } while (m_moreOutput);
    m_reading = false;
    // An end that arrived during the read is handled only now, after all the output before it has
    // been parsed.
    if (m_endPending) {
        m_endPending = false;
        onFinished(m_endCode, m_endStatus);
    }
}

void SketchUpload::onFinished(int exitCode, QProcess::ExitStatus status)
{
    // This ignores an end that arrives after the outcome was already settled, for example by
    // cancel or the device watch.
    if (!isRunning())
        return;
    // The code and status are kept, and onOutput calls back here once its reading is done.
    if (m_reading) {
        m_endPending = true;
        m_endCode = exitCode;
        m_endStatus = status;
        return;
    }
    // The pipe is drained before the end is judged. The "verified" line may sit in output that no
    // readyRead has delivered yet.
    onOutput();
    // The read may have ended the upload (a slot cancelled it), or it may have deferred this end
    // again; either way there is nothing left to judge here.
    if (!isRunning() || m_endPending)
        return;
    m_deviceWatch.stop();
#ifndef _WIN32
    // If the device file has gone, the board was unplugged. That is reported as Unplugged through
    // checkDevice, whatever avrdude's exit says.
    if (!QFileInfo::exists(m_device)) {
        checkDevice();
        return;
    }
#endif
    // Success needs all three: a normal exit, exit code 0, and avrdude's "bytes of flash verified"
    // line.
    if (status == QProcess::NormalExit && exitCode == 0 && m_progress.verified()) {
        finish(Outcome::Uploaded,
               QStringLiteral("%1 is on the board on %2: written at %3 baud and verified.")
                   .arg(sketch(), m_portName)
                   .arg(m_rate));
        return;
    }
    // Port trouble is checked before sync, because a port that could not be opened never syncs and
    // would otherwise be retried at the next rate.
    if (finishOnPortTrouble())
        return;
    // Without a device signature, the bootloader never answered at this rate, so the next rate is
    // tried if there is one.
    if (!m_progress.inSync()) {
        if (m_rateIndex + 1 < m_rates.size()) {
            // The process is deleted later from the event loop instead of now, because this
            // handler runs inside that process's finished signal.
            m_process.release()->deleteLater();
            tryRate(m_rateIndex + 1);
            return;
        }
        // The message lists every rate tried, for example "115200 or 57600" with the default
        // rates.
        finish(Outcome::NoBootloader,
               QStringLiteral("No bootloader answered on %1 at %2 baud. Is it an Arduino Nano with "
                              "its bootloader, and the right port? If it is, press the board's "
                              "reset button just as the upload starts, or upload %3 with the "
                              "Arduino IDE.")
                   .arg(m_portName, ratesTried(), sketch()));
        return;
    }
    if (m_progress.verificationFailed()) {
        finish(Outcome::Failed,
               QStringLiteral("The sketch was written to the board on %1, but what was read back "
                              "differs from it. Upload again.").arg(m_portName));
        return;
    }
    const QString reason = failureReason(exitCode, status);
    const QString why = reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')');
    // This separates a stop after all pages were written, where the board may run the sketch, from
    // a stop earlier, where the bootloader is left as it was.
    if (writtenWhole()) {
        finish(Outcome::Failed,
               QStringLiteral("The upload to %1 stopped %2%3. %4 was written to the board but not "
                              "checked, and the board may already run it. Upload again to be sure of it.")
                   .arg(m_portName, stoppedAt(), why, sketch()));
        return;
    }
    finish(Outcome::Failed,
           QStringLiteral("The upload to %1 stopped %2%3. The board keeps its bootloader: upload "
                          "again.")
               .arg(m_portName, stoppedAt(), why));
}

bool SketchUpload::finishOnPortTrouble()
{
    // The first flag that matches wins, in the order busy, missing, refused.
    if (m_progress.portBusy()) {
        finish(Outcome::PortInUse,
               QStringLiteral("%1 is used by another program. Close it and try again.").arg(m_portName));
        return true;
    }
    if (m_progress.portMissing()) {
        finish(Outcome::NoSuchPort,
               QStringLiteral("%1 (%2) is not there: is the board plugged in?").arg(m_portName, m_device));
        return true;
    }
    if (m_progress.portRefused()) {
        finish(Outcome::PortRefused,
               QStringLiteral("Access to %1 (%2) was refused, so nothing could be uploaded.")
                   .arg(m_portName, m_device));
        return true;
    }
    return false;
}

QString SketchUpload::failureReason(int exitCode, QProcess::ExitStatus status) const
{
    QString reason = m_progress.lastError();
    // "avrdude error: " is 15 characters long, so only avrdude's own words remain.
    if (reason.startsWith(QStringLiteral("avrdude error: ")))
        reason.remove(0, 15);
    if (reason.isEmpty()) {
        // With no error line to use, the text comes from the exit code after a normal exit, or
        // from QProcess's error text after a crash.
        reason = status == QProcess::NormalExit
                     ? QStringLiteral("avrdude ended with status %1").arg(exitCode)
                     : QStringLiteral("avrdude ended abruptly: %1").arg(m_process->errorString());
    }
    return reason;
}

void SketchUpload::onProcessError(QProcess::ProcessError error)
{
    // Only a failed start is handled here. For a crash, QProcess also emits finished with
    // CrashExit, and onFinished handles it.
    if (!isRunning() || error != QProcess::FailedToStart)
        return;
    m_deviceWatch.stop();
    finish(Outcome::AvrdudeMissing,
           QStringLiteral("avrdude (%1) could not be started: %2").arg(m_avrdude, m_process->errorString()));
}

void SketchUpload::checkDevice()
{
#ifndef _WIN32
    // This is polled every kDeviceCheckMs. On Windows the body is compiled out, so the watch does
    // nothing there.
    if (!isRunning() || QFileInfo::exists(m_device))
        return;
    // Killing first leaves m_progress as it was, so the message can quote where the upload
    // stopped.
    stopProcess();
    if (writtenWhole()) {
        finish(Outcome::Unplugged,
               QStringLiteral("The board on %1 went away during the upload (%2). %3 was written to it "
                              "but not checked, and it may already run it. Plug it in again and upload "
                              "once more to be sure of it.")
                   .arg(m_portName, stoppedAt(), sketch()));
        return;
    }
    finish(Outcome::Unplugged,
           QStringLiteral("The board on %1 went away during the upload (%2). Plug it in again and "
                          "upload once more: its bootloader is untouched.")
               .arg(m_portName, stoppedAt()));
#endif
}

void SketchUpload::cancel()
{
    if (!isRunning())
        return;
    stopProcess();
    if (writtenWhole()) {
        // The bootloader starts what it was given once nobody talks to it any more.
        finish(Outcome::Cancelled,
               QStringLiteral("The upload to %1 was cancelled %2. %3 was written to the board but not "
                              "checked, and the board may already run it. Upload again to be sure of it.")
                   .arg(m_portName, stoppedAt(), sketch()));
        return;
    }
    finish(Outcome::Cancelled,
           QStringLiteral("The upload to %1 was cancelled %2. The board keeps its bootloader: "
                          "upload again to put %3 on it.")
               .arg(m_portName, stoppedAt(), sketch()));
}

void SketchUpload::stopProcess()
{
    m_deviceWatch.stop();
    if (!m_process)
        return;
    // The process is disconnected before the kill, so its readyRead and finished signals from
    // dying no longer reach onOutput or onFinished.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // This waits up to two seconds for the killed process to end before the QProcess is
        // destroyed.
        m_process->waitForFinished(2000);
    }
    m_process.reset();
}

void SketchUpload::finish(Outcome outcome, const QString &text)
{
    m_deviceWatch.stop();
    m_outcome = outcome;
    m_resultText = text;
    // Only success forces 100%. Every other end leaves the reported progress where it stopped.
    if (outcome == Outcome::Uploaded)
        emit progress(100, phaseText());
    emit finished(outcome);
}

QString SketchUpload::phaseText() const
{
    switch (m_progress.phase()) {
    case AvrdudeProgress::Phase::Connecting:
        return QStringLiteral("Looking for the bootloader on %1 at %2 baud").arg(m_portName).arg(m_rate);
    case AvrdudeProgress::Phase::Writing:
        return QStringLiteral("Writing %1 to %2").arg(sketch(), m_portName);
    case AvrdudeProgress::Phase::Verifying:
        return QStringLiteral("Verifying %1 on %2").arg(sketch(), m_portName);
    case AvrdudeProgress::Phase::Done:
        return QStringLiteral("Uploaded and verified");
    }
    return {};
}

QString SketchUpload::stoppedAt() const
{
    // This quotes the figure the user saw. For example, 30 hashes while writing reads "at 60%"
    // with setPercentOfPhase(true), and "at 30%" by default.
    const int shown = m_percentOfPhase ? m_progress.phasePercent() : m_progress.percent();
    switch (m_progress.phase()) {
    case AvrdudeProgress::Phase::Connecting:
        return QStringLiteral("at %1%, while looking for the bootloader").arg(shown);
    case AvrdudeProgress::Phase::Writing:
        return QStringLiteral("at %1%, while writing").arg(shown);
    case AvrdudeProgress::Phase::Verifying:
        return QStringLiteral("at %1%, while verifying").arg(shown);
    case AvrdudeProgress::Phase::Done:
        break;
    }
    // Done is reported as "at 100%", whichever figure is shown.
    return QStringLiteral("at 100%");
}

bool SketchUpload::writtenWhole() const
{
    const AvrdudeProgress::Phase phase = m_progress.phase();
    // Writing counts as whole only at the 50-hash cap (100%). Any Verifying or Done phase means
    // every page was already written.
    return phase == AvrdudeProgress::Phase::Verifying || phase == AvrdudeProgress::Phase::Done
           || (phase == AvrdudeProgress::Phase::Writing && m_progress.phasePercent() >= 100);
}

QString SketchUpload::ratesTried() const
{
    QStringList rates;
    // The list runs up to the current rate only. At index 1 of {115200, 57600} it gives "115200 or
    // 57600", and a third rate would give "a, b or c".
    for (int i = 0; i <= m_rateIndex && i < m_rates.size(); ++i)
        rates << QString::number(m_rates[i]);
    if (rates.size() <= 1)
        return rates.join(QString());
    const QString last = rates.takeLast();
    return rates.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

PortState probePort(const QString &device)
{
#ifdef _WIN32
    const std::wstring path = (QStringLiteral("\\\\.\\") + device).toStdWString();
    // A share mode of 0 asks for exclusive use, so another holder fails the open with access
    // denied or a sharing violation. On Windows the result is therefore never Refused.
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return PortState::Missing;
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)
            return PortState::InUse;
        return PortState::Unusable;
    }
    ::CloseHandle(handle);
    return PortState::Free;
#else
    const QByteArray path = QFile::encodeName(device);
    // O_NONBLOCK keeps the open from waiting on modem lines, and O_NOCTTY keeps the port from
    // becoming the controlling terminal.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENODEV || errno == ENXIO)
            return PortState::Missing;
        if (errno == EBUSY)
            return PortState::InUse;
        if (errno == EACCES || errno == EPERM)
            return PortState::Refused;
        return PortState::Unusable;
    }
    // StripMixer holds its port with this lock; avrdude takes none, so ask first.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked ? PortState::InUse : PortState::Free;
#endif
}

}  // namespace stripmixer
