#pragma once

// Uploads the companion sketch with avrdude, as the Arduino IDE does for a Nano: programmer
// "arduino" (STK500v1 to the bootloader, the board reset by opening its port), 115200 baud for
// Optiboot first, then 57600 for the old bootloader; avrdude verifies what it wrote. Runs on the
// event loop; nothing blocks.

#include "avrdude_progress.h"
#include "sketch_image.h"

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <memory>

namespace stripmixer {

class SketchUpload : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Running,
        Uploaded,
        ImageMissing,
        AvrdudeMissing,
        NoSuchPort,
        PortInUse,
        PortRefused,
        NoBootloader,
        Unplugged,
        Cancelled,
        Failed,
    };

    // `device`: what avrdude opens ("/dev/ttyUSB0", "COM7"); `portName`: what the user is told
    // ("Com 33"); `image`: the sketch's .hex.
    SketchUpload(QString device, QString portName, QString image, QObject *parent = nullptr);
    ~SketchUpload() override;

    // avrdude's program; by default the one beside StripMixer, else the one on the PATH.
    void setAvrdude(const QString &program) { m_avrdude = program; }
    // The rates tried in turn; each opens the port afresh, which resets the board.
    void setRates(const QList<int> &rates) { m_rates = rates; }
    // How often avrdude asks the bootloader for a sign of life at each rate.
    void setAttempts(int attempts) { m_attempts = attempts; }

    // Which percentage the user sees, so that a message quotes the same: of the whole upload (a
    // progress bar, the default), or of each phase as avrdude's own bars count (a terminal).
    void setPercentOfPhase(bool ofPhase) { m_percentOfPhase = ofPhase; }

    static QList<int> defaultRates() { return {115200, 57600}; }
    static QString defaultAvrdude();

    void start();
    // Stops avrdude where it is; the bootloader is untouched, so the board takes the next upload.
    void cancel();

    Outcome outcome() const { return m_outcome; }
    bool isRunning() const { return m_outcome == Outcome::Running; }
    // What the user is told about how it ended.
    QString resultText() const { return m_resultText; }
    int percent() const { return m_progress.percent(); }
    // Of the phase alone, as avrdude's own bars show it.
    int phasePercent() const { return m_progress.phasePercent(); }
    // The rate the bootloader answered at, 0 before.
    int rate() const { return m_rate; }

signals:
    // `percent` of the whole upload; `phase` in words ("Writing", "Verifying", …).
    void progress(int percent, const QString &phase);
    // Every line avrdude writes, as it comes.
    void output(const QString &line);
    void finished(stripmixer::SketchUpload::Outcome outcome);

private:
    void tryRate(int index);
    void onOutput();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onProcessError(QProcess::ProcessError error);
    void checkDevice();
    void finish(Outcome outcome, const QString &text);
    // avrdude could not have the port (in use, missing, refused): says so and finishes.
    bool finishOnPortTrouble();
    // Why avrdude stopped, in its own words if it said any.
    QString failureReason(int exitCode, QProcess::ExitStatus status) const;
    QString phaseText() const;
    // "at 30%, while writing": where it stopped, as the user saw it.
    QString stoppedAt() const;
    // Every page is written: a stop now leaves the sketch on the board, unchecked.
    bool writtenWhole() const;
    QString ratesTried() const;
    void stopProcess();

    QString m_device;
    QString m_portName;
    QString m_image;
    QString m_avrdude;
    QList<int> m_rates = defaultRates();
    int m_attempts = 2;
    bool m_percentOfPhase = false;
    int m_rateIndex = -1;
    int m_rate = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_pendingLine;
    AvrdudeProgress m_progress;
    QTimer m_deviceWatch;
    Outcome m_outcome = Outcome::Running;
    QString m_resultText;
    bool m_started = false;
    // Reading avrdude's output; its end, met meanwhile, waits here.
    bool m_reading = false;
    bool m_moreOutput = false;
    bool m_endPending = false;
    int m_endCode = 0;
    QProcess::ExitStatus m_endStatus = QProcess::NormalExit;
};

// Whether `device` can be opened now; it is closed again at once.
enum class PortState { Free, Missing, InUse, Refused, Unusable };
PortState probePort(const QString &device);

}  // namespace stripmixer

Q_DECLARE_METATYPE(stripmixer::SketchUpload::Outcome)
