// The window's memory over 10,000 exchanges with the board, the log panel shown: what the log
// holds and what the process holds, every 1,000 exchanges. The log keeps its last lines only,
// so after the first few thousand exchanges the figures should stand still.
//
//   build/bench/log_memory_bench [exchanges]

#include "board_model.h"
#include "communication_log.h"
#include "memory_port.h"
#include "strip_mixer.h"
#include "virtual_clock.h"

#include <QApplication>
#include <QPushButton>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <string>

using namespace stripmixer;

namespace {

long residentKb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 10000;

    VirtualClock clock;
    clock.setEventHook([] { QCoreApplication::processEvents(); });
    MemoryPort port(clock);
    BoardModel board;
    port.attach(7, board);
    StripMixer::setMessageBoxHook([](const QString &text, MessageIcon, const QString &) {
        std::fprintf(stderr, "log_memory_bench: message: %s\n", qPrintable(text));
    });
    StripMixer window(port, clock);
    window.setFixedWidth(StripMixer::kWideWidth);  // the log panel on screen, painted
    window.show();
    window.CMD_Verbind->click();
    window.Timer_CheckInterface_Timer();
    if (!window.link().isConnected()) {
        std::fprintf(stderr, "log_memory_bench: no connection\n");
        return 1;
    }
    auto *log = window.findChild<CommunicationLog *>(QStringLiteral("Text_Communication"));

    std::printf("log panel over %d exchanges (Get NumPixels: \"91/\", \"NP%d\")\n", total,
                board.numPixels());
    std::printf("  exchanges   log lines   log characters   dropped lines   process RSS (KB)\n");
    const auto report = [&](int done) {
        QApplication::processEvents();
        malloc_trim(0);
        std::printf("  %9d   %9d   %14lld   %13lld   %16ld\n", done, log->document()->blockCount(),
                    static_cast<long long>(log->document()->characterCount()),
                    static_cast<long long>(log->droppedLines()), residentKb());
    };
    report(0);
    for (int i = 1; i <= total; ++i) {
        window.CMD_GetNumPixels_Click();
        if (i % 1000 == 0)
            report(i);
    }
    return 0;
}
