// How much CPU the window uses while the board plays an effect and the run polls for its end.
//
//   effect_poll_bench [seconds per effect, default 4] [cycles, default 3]
//
// The window runs on the real clock and the POSIX port; the simulated board is served from
// another thread over a pseudo-terminal, with its effects scaled to last the given time. Only
// the window's own thread is measured (getrusage RUSAGE_THREAD), so the board's work is left
// out. Prints figures; never fails on time.

#include "board_thread.h"
#include "pty.h"
#include "qt_clock.h"
#include "scratch_settings.h"
#include "serial_port_posix.h"
#include "strip_mixer.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace stripmixer;
using SteadyClock = std::chrono::steady_clock;

namespace {

struct Usage {
    double cpu;      // user + system seconds of this thread
    long switches;   // voluntary context switches: times the thread went to sleep
};

Usage threadUsage()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw};
}

void report(const char *phase, double wall, const Usage &before, const Usage &after)
{
    const double cpu = after.cpu - before.cpu;
    std::printf("  %-34s %6.2f s wall  %7.1f ms CPU  %5.2f %% of a core  %6.0f wake-ups/s\n", phase,
                wall, cpu * 1000, 100 * cpu / wall, double(after.switches - before.switches) / wall);
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    stripmixer::test::useScratchSettings();
    const double effectSeconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    const int cycles = argc > 2 ? std::atoi(argv[2]) : 3;
    constexpr int kEffect = 3;  // TheaterChase White

    test::ComDir comDir;
    comDir.setEnvironment();
    BoardOptions options;
    options.timeScale = effectSeconds / BoardModel::effectDuration(kEffect, 450, 16);
    test::BoardThread board;
    std::string error;
    if (!board.start(comDir.path(), 7, error, options)) {
        std::fprintf(stderr, "effect_poll_bench: %s\n", error.c_str());
        return 1;
    }

    StripMixer::setMessageBoxHook([](const QString &text, MessageIcon, const QString &) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    });
    PosixSerialPort port;
    QtClock clock;
    StripMixer window(port, clock);
    window.setEndAction([] {});
    window.findChild<QPushButton *>("CMD_Verbind")->click();
    auto *checkTimer = window.findChild<QTimer *>("Timer_CheckInterface");
    if (!QTest::qWaitFor([&] { return !checkTimer->isActive() && window.isReadyVisible(); }, 10000)) {
        std::fprintf(stderr, "effect_poll_bench: the window did not become ready\n");
        return 1;
    }
    window.findChild<QScrollBar *>("HScroll_NumCycles")->setValue(cycles);

    std::printf("effect %d for %d cycles of %.1f s each, window thread only\n", kEffect, cycles,
                effectSeconds);

    auto start = SteadyClock::now();
    Usage before = threadUsage();
    QEventLoop idle;
    QTimer::singleShot(std::chrono::milliseconds(int(effectSeconds * 1000)), Qt::PreciseTimer, &idle,
                       &QEventLoop::quit);
    idle.exec();
    report("connected, idle", std::chrono::duration<double>(SteadyClock::now() - start).count(),
           before, threadUsage());

    const auto logBefore = window.communicationText().size();
    start = SteadyClock::now();
    before = threadUsage();
    window.findChild<QPushButton *>("CMD_Bottom_Top_3")->click();
    const double wall = std::chrono::duration<double>(SteadyClock::now() - start).count();
    report("effect run, polling for its end", wall, before, threadUsage());
    std::printf("  log grew by %lld characters; the run ended with Label_Round \"%s\"\n",
                static_cast<long long>(window.communicationText().size() - logBefore),
                qPrintable(window.findChild<QLabel *>("Label_Round")->text()));
    return 0;
}
