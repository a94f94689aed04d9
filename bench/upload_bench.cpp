// How long putting the sketch on the board takes, against the simulated Nano with its real
// bootloader in real time: finding the bootloader, writing, verifying, and the board answering
// afterwards; and how long the failures take to be told. Figures only.
//
//   build/bench/upload_bench [rounds]

#include "bench_support.h"

#include "board_answer.h"
#include "qt_clock.h"
#include "serial_port_posix.h"
#include "sketch_upload.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

using namespace stripmixer;
using namespace stripmixer::bench;

namespace {

// One simulated Nano per use: its own temporary folder holds the pseudo-terminal "com7", and the
// destructor stops the process, so each round starts from a fresh board.
struct Nano {
    QTemporaryDir folder;
    QProcess process;
    QString link() const { return folder.filePath(QStringLiteral("com7")); }
    // Passes the bootloader image and, when given, an application image; succeeds only once the
    // process has started and the "com7" link has appeared within the 10000 wait.
    bool start(const QString &bootloader, const QString &application = {})
    {
        QStringList arguments{QStringLiteral("--com-dir"), folder.path(), QStringLiteral("--com"),
                              QStringLiteral("7"), QStringLiteral("--bootloader"), bootloader};
        if (!application.isEmpty())
            arguments << QStringLiteral("--application") << application;
        process.start(QStringLiteral(STRIPMIXER_SIMAVR_PATH), arguments);
        return process.waitForStarted() && waitUntil([this] { return QFileInfo::exists(link()); }, 10000);
    }
    ~Nano()
    {
        process.terminate();
        process.waitForFinished(10000);
    }
};

// Phase lengths in seconds: sync until the first "Writing" progress, write from there to the first
// "Verifying", verify as the remainder of total.
struct Timings {
    double sync = 0, write = 0, verify = 0, total = 0;
    bool ok = false;
};

Timings upload(const Nano &nano)
{
    SketchUpload job(nano.link(), QStringLiteral("Com 7"), QStringLiteral(STRIPMIXER_FIRMWARE_HEX));
    QElapsedTimer clock;
    Timings t;
    // Only the first report of each phase counts, because a field still at 0 is taken as unset.
    // Example: Writing at 1.2 s, Verifying at 4.0 s, done at 6.5 s gives sync 1.2, write 2.8,
    // verify 2.5.
    QObject::connect(&job, &SketchUpload::progress, [&](int percent, const QString &phase) {
        const double now = clock.elapsed() / 1000.0;
        if (phase.startsWith(QStringLiteral("Writing")) && t.sync == 0)
            t.sync = now;
        if (phase.startsWith(QStringLiteral("Verifying")) && t.write == 0)
            t.write = now - t.sync;
        (void)percent;
    });
    clock.start();
    job.start();
    // The result is not checked: on a timeout the job may still be running, and ok then rests on
    // whatever outcome it reports.
    waitUntil([&] { return !job.isRunning(); }, 150000);
    t.total = clock.elapsed() / 1000.0;
    t.verify = t.total - t.sync - t.write;
    t.ok = job.outcome() == SketchUpload::Outcome::Uploaded;
    return t;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<double> sync, write, verify, total, answer;
    // Any failed start or failed upload ends the bench with exit 1 before any medians are printed.
    for (int round = 0; round < rounds; ++round) {
        Nano nano;
        if (!nano.start(QStringLiteral(STRIPMIXER_OPTIBOOT_HEX))) {
            std::fprintf(stderr, "the simulated Nano did not start\n");
            return 1;
        }
        const Timings t = upload(nano);
        if (!t.ok) {
            std::fprintf(stderr, "round %d: the upload failed\n", round + 1);
            return 1;
        }
        sync.push_back(t.sync);
        write.push_back(t.write);
        verify.push_back(t.verify);
        total.push_back(t.total);
        // The answer time includes building the port and the clock as well as askBoard's exchange,
        // and it is recorded even when the board is not identified.
        QElapsedTimer asked;
        asked.start();
        PosixSerialPort port(nano.folder.path().toStdString());
        QtClock clock;
        const bool identified = askBoard(port, clock, "Com 7").identified;
        answer.push_back(asked.elapsed() / 1000.0);
        if (!identified)
            std::fprintf(stderr, "round %d: the board did not answer \"AC\"\n", round + 1);
    }
    std::printf("Optiboot at 115200, %d rounds (median seconds): bootloader found %.2f, writing %.2f, "
                "verifying %.2f, upload %.2f; Connect's answer afterwards %.2f\n",
                rounds, median(sync), median(write), median(verify), median(total), median(answer));

    {
        Nano nano;
        // The start result is not checked here; a failed start shows up only as a failed upload.
        nano.start(QStringLiteral(STRIPMIXER_OLD_BOOTLOADER_HEX));
        const Timings t = upload(nano);
        std::printf("old bootloader at 57600 (after 115200 failed): %s in %.2f s\n",
                    t.ok ? "uploaded" : "FAILED", t.total);
    }
    {
        Nano nano;
        // The firmware runs as the application with no bootloader behind it, so total is the time
        // until the job gives up.
        nano.start(QStringLiteral("none"), QStringLiteral(STRIPMIXER_FIRMWARE_HEX));
        const Timings t = upload(nano);
        std::printf("no bootloader: told after %.2f s\n", t.total);
    }
    return 0;
}
