// Whether the sketch in simavr keeps up with real time on this machine: how fast stripmixer-simavr
// answers "90/" (StripMixer's first read after it gives up after 20 ms), its CPU use while idle and
// while the heaviest effect plays, and how far the simulation fell behind the wall clock.
//
//   firmware_realtime_bench [path to stripmixer-simavr, "" for the one this build made] [tries]
//
// Prints figures; never fails on time.

#include "proc_stats.h"
#include "read_answers.h"
#include "serial_port_posix.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace stripmixer;
using bench::cpuSeconds;
using SteadyClock = std::chrono::steady_clock;

namespace {

double since(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

bool send(SerialPort &port, PortHandleType handle, const std::string &frame)
{
    std::size_t written = 0;
    return port.write(handle, reinterpret_cast<const std::uint8_t *>(frame.data()), frame.size(), written) == 0
           && written == frame.size();
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::string program = argc > 1 ? argv[1] : "";
#ifdef STRIPMIXER_SIMAVR_PATH
    if (program.empty())
        program = STRIPMIXER_SIMAVR_PATH;
#endif
    const int tries = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    if (program.empty()) {
        std::fprintf(stderr, "firmware_realtime_bench: say where stripmixer-simavr is\n");
        return 2;
    }

    QTemporaryDir dir;
    QProcess simavr;
    simavr.setProcessChannelMode(QProcess::SeparateChannels);
    simavr.start(QString::fromStdString(program),
                 {QStringLiteral("--com-dir"), dir.path(), QStringLiteral("--com"), QStringLiteral("7"),
                  QStringLiteral("--stats")});
    const QString link = dir.path() + QStringLiteral("/com7");
    for (int i = 0; i < 100 && !QFileInfo::exists(link); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!simavr.waitForStarted(5000) || !QFileInfo::exists(link)) {
        std::fprintf(stderr, "firmware_realtime_bench: stripmixer-simavr did not come up\n");
        return 2;
    }
    const qint64 pid = simavr.processId();

    PosixSerialPort port(dir.path().toStdString());
    int error = 0;
    const PortHandleType handle = port.open(7, error);
    if (handle == kNoPort || port.configure(handle, 115200) != 0 || port.setReadTimeouts(handle) != 0) {
        std::fprintf(stderr, "firmware_realtime_bench: cannot open Com 7 (%d)\n", error);
        return 2;
    }

    // For "90/" below, a raw descriptor (no read time-outs). Opened now: each open restarts the
    // board, as on a Nano, and bytes that come with the open are lost; the idle wait covers it.
    const int raw = ::open(link.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios settings{};
    ::tcgetattr(raw, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(raw, TCSANOW, &settings);

    // Idle: the sketch sleeps between Timer 0's ticks.
    double cpu = cpuSeconds(pid);
    auto start = SteadyClock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::printf("idle:                %5.1f %% of one core\n", 100 * (cpuSeconds(pid) - cpu) / since(start));

    // "90/" answered: from the write to the first byte back, which StripMixer's first read must
    // see within its 20 ms, and to the whole "AC\r\n".
    std::vector<double> first, whole;
    int late = 0;
    for (int i = 0; i < tries; ++i) {
        std::string answer;
        start = SteadyClock::now();
        if (::write(raw, "90/", 3) != 3)
            break;
        while (answer.find('\n') == std::string::npos && since(start) < 2) {
            pollfd entry{raw, POLLIN, 0};
            ::poll(&entry, 1, 100);
            char buffer[32];
            const ssize_t got = ::read(raw, buffer, sizeof buffer);
            if (got > 0) {
                if (answer.empty())
                    first.push_back(since(start) * 1000);
                answer.append(buffer, static_cast<std::size_t>(got));
            }
        }
        whole.push_back(since(start) * 1000);
        if (!first.empty() && first.back() > 20)
            ++late;
        if (answer != "AC\r\n")
            std::printf("  try %d: answer \"%s\"\n", i, answer.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(raw);
    std::sort(first.begin(), first.end());
    std::sort(whole.begin(), whole.end());
    if (first.empty())
        return 2;
    std::printf("\"90/\" to first byte:  median %.2f ms, 90th %.2f ms, worst %.2f ms; %d of %d past 20 ms\n",
                first[first.size() / 2], first[first.size() * 9 / 10], first.back(), late, tries);
    std::printf("\"90/\" to \"AC\\r\\n\":     median %.2f ms, worst %.2f ms\n", whole[whole.size() / 2],
                whole.back());

    // The heaviest work the sketch has: RainbowCycle on 99 LEDs without a delay.
    send(port, handle, "92/99/80/0/");
    test::readAnswers(port, handle, 2);
    cpu = cpuSeconds(pid);
    start = SteadyClock::now();
    send(port, handle, "7/");
    const std::string done = test::readAnswers(port, handle, 1, std::chrono::milliseconds(10000));
    const double wall = since(start);
    std::printf("RainbowCycle, 99 LEDs: %.3f s on the wall clock (\"%s\"), %5.1f %% of one core\n", wall,
                done.substr(0, 2).c_str(), 100 * (cpuSeconds(pid) - cpu) / wall);
    send(port, handle, "92/16/");
    test::readAnswers(port, handle, 1);
    port.close(handle);

    simavr.terminate();
    simavr.waitForFinished(5000);
    std::printf("%s", simavr.readAllStandardError().constData());
    return 0;
}
