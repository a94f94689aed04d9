// The hang-up watch in real time: how often the window wakes while it is connected and idle, and
// how long after the board goes away the window shows "Not connected".
//
//   hangup_bench [rounds, default 5]
//
// Each round starts stripmixer-board, connects the window to it (the full handshake), sits idle,
// then kills the board and waits for the window to notice. Prints figures; never fails on time.

#include "bench_support.h"
#include "hangup_watch.h"
#include "proc_stats.h"
#include "qt_clock.h"
#include "scratch_settings.h"
#include "serial_port_posix.h"
#include "strip_mixer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace stripmixer;
using bench::waitUntil;
using bench::wakeUps;

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    stripmixer::test::useScratchSettings();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString boardPath = QCoreApplication::applicationDirPath() + "/../sim/stripmixer-board";
    StripMixer::setMessageBoxHook([](const QString &, MessageIcon, const QString &) {});

    std::vector<double> noticed;
    std::vector<double> idleWakes;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        qputenv("STRIPMIXER_COM_DIR", dir.path().toLocal8Bit());
        QProcess board;
        board.start(boardPath, {"--com-dir", dir.path(), "--com", "7"});
        if (!board.waitForStarted(10000)
            || !waitUntil([&] { return QFileInfo::exists(dir.path() + "/com7"); }, 10000)) {
            std::fprintf(stderr, "hangup_bench: cannot start %s\n", qPrintable(boardPath));
            return 1;
        }
        PosixSerialPort port;
        QtClock clock;
        StripMixer window(port, clock);
        window.setEndAction([] {});
        auto *ready = window.findChild<QLabel *>("Label_Ready");
        window.findChild<QPushButton *>("CMD_Verbind")->click();
        if (!waitUntil([&] { return !ready->isHidden(); }, 10000)) {
            std::fprintf(stderr, "hangup_bench: the window did not reach Ready\n");
            return 1;
        }

        // Connected and idle: only the watch should wake the process.
        const long before = wakeUps();
        QElapsedTimer idle;
        idle.start();
        {
            // A plain event loop: QTest::qWait would wake every 10 ms itself.
            QEventLoop loop;
            QTimer::singleShot(3000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        idleWakes.push_back((wakeUps() - before) / (idle.elapsed() / 1000.0));

        board.kill();
        QElapsedTimer gone;
        gone.start();
        if (!waitUntil([&] { return !window.link().isConnected(); }, 10000)) {
            std::fprintf(stderr, "hangup_bench: the window did not notice\n");
            return 1;
        }
        noticed.push_back(gone.nsecsElapsed() / 1e6);
        board.waitForFinished(5000);
    }
    std::sort(noticed.begin(), noticed.end());
    std::sort(idleWakes.begin(), idleWakes.end());
    std::printf("hang-up noticed after: median %.0f ms, worst %.0f ms (%d rounds, watch every %d ms)\n",
                noticed[noticed.size() / 2], noticed.back(), rounds, HangUpWatch::kIntervalMs);
    std::printf("connected and idle: median %.1f wake-ups a second, most %.1f\n",
                idleWakes[idleWakes.size() / 2], idleWakes.back());
    return 0;
}
