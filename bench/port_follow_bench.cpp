// The port list following the plug in real time: how long after a comN link is made or removed
// the list shows it, how long one scan of the 255 ports takes, and how often the window wakes
// while it waits with nothing plugged in or out.
//
//   port_follow_bench [rounds, default 10]
//
// Prints figures; never fails on time.

#include "bench_support.h"
#include "port_watch.h"
#include "proc_stats.h"
#include "pty.h"
#include "qt_clock.h"
#include "scratch_settings.h"
#include "serial_port_posix.h"
#include "strip_mixer.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace stripmixer;
using bench::median;
using bench::waitUntil;
using bench::wakeUps;

namespace {

double worst(const std::vector<double> &figures)
{
    return *std::max_element(figures.begin(), figures.end());
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    stripmixer::test::useScratchSettings();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    StripMixer::setMessageBoxHook([](const QString &, MessageIcon, const QString &) {});

    test::ComDir comDir;
    comDir.setEnvironment();
    test::PtyPair board;
    PosixSerialPort port;
    QtClock clock;
    StripMixer window(port, clock);
    window.setEndAction([] {});
    auto *ports = window.findChild<QComboBox *>("ComboPoorten");
    auto listed = [ports] { return ports->findText(QStringLiteral("Com 9")) >= 0; };

    std::vector<double> scans;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer scan;
        scan.start();
        window.scanPorts();
        scans.push_back(scan.nsecsElapsed() / 1e6);
    }

    std::vector<double> appeared, disappeared;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer plugged;
        plugged.start();
        comDir.link(9, board.slavePath());
        if (!waitUntil(listed, 10000)) {
            std::fprintf(stderr, "port_follow_bench: Com 9 did not appear\n");
            return 1;
        }
        appeared.push_back(plugged.nsecsElapsed() / 1e6);
        QElapsedTimer unplugged;
        unplugged.start();
        comDir.unlink(9);
        if (!waitUntil([&] { return !listed(); }, 10000)) {
            std::fprintf(stderr, "port_follow_bench: Com 9 did not go\n");
            return 1;
        }
        disappeared.push_back(unplugged.nsecsElapsed() / 1e6);
    }

    // Nothing plugged in or out: the watch should not wake the window at all.
    const long before = wakeUps();
    QElapsedTimer idle;
    idle.start();
    {
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double idleWakes = (wakeUps() - before) / (idle.elapsed() / 1000.0);

    std::printf("one scan of Com 1 ... 255 (COM folder): median %.1f ms, worst %.1f ms\n",
                median(scans), worst(scans));
    std::printf("a link made shows in the list after: median %.0f ms, worst %.0f ms (settle %d ms)\n",
                median(appeared), worst(appeared), PortWatch::kSettleMs);
    std::printf("a link removed leaves the list after: median %.0f ms, worst %.0f ms\n",
                median(disappeared), worst(disappeared));
    std::printf("idle with nothing plugged: %.1f wake-ups a second\n", idleWakes);
    return 0;
}
