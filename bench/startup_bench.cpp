// Start-up of StripMixer against a bare Qt window of the same size and style, side by side:
// wall time from starting the process to its first paint, the CPU time and the peak resident
// memory spent by then. Each run is a fresh process; the kinds take turns so that whatever else
// the machine does falls on both alike. Figures only, never pass or fail.
//
//   build/bench/startup_bench [--runs N]
//   STARTUP_BENCH_SMAPS=FILE build/bench/startup_bench --child stripmixer|bare|no-picture 1
//       one child alone, which writes its memory map (/proc/self/smaps) to FILE at first paint
//
// Runs on QT_QPA_PLATFORM (offscreen when unset), on the machine's own serial ports.

#include "bench_support.h"
#include "qt_clock.h"
#include "strip_mixer.h"

#ifdef _WIN32
#include "serial_port_win32.h"
#else
#include "serial_port_posix.h"
#endif

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace stripmixer;
using bench::median;

namespace {

// ---- the measured process ----

// How many image-format plugins the process has loaded.
int imagePluginsLoaded()
{
    FILE *maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return -1;
    std::vector<std::string> seen;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        const char *path = std::strstr(line, "/imageformats/");
        if (path && std::find(seen.begin(), seen.end(), std::string(path)) == seen.end())
            seen.emplace_back(path);
    }
    std::fclose(maps);
    return int(seen.size());
}

// Reports on the pipe when `window` has been painted once, then ends at once.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget &window, int reportFd) : m_window(window), m_fd(reportFd)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && watched == &m_window && event->type() == QEvent::Paint) {
            m_seen = true;
            // The children paint in the same pass; report when it is over.
            QTimer::singleShot(0, [this] { report(); });
        }
        return false;
    }

private:
    void report()
    {
        // Where the memory went, mapping by mapping, for comparing two kinds' maps.
        if (const char *dump = std::getenv("STARTUP_BENCH_SMAPS")) {
            FILE *in = std::fopen("/proc/self/smaps", "r");
            FILE *out = std::fopen(dump, "w");
            char chunk[8192];
            for (std::size_t n; in && out && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
                std::fwrite(chunk, 1, n, out);
            if (in)
                std::fclose(in);
            if (out)
                std::fclose(out);
        }
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        char line[128];
        const int n = std::snprintf(line, sizeof line, "%.6f %ld %d\n", cpu, usage.ru_maxrss,
                                    imagePluginsLoaded());
        if (::write(m_fd, line, std::size_t(n)) != n)
            std::_Exit(2);
        std::_Exit(0);
    }

    QWidget &m_window;
    int m_fd;
    bool m_seen = false;
};

// The program's own start-up, as main.cpp does it.
void styleAsTheProgram()
{
    QApplication::setApplicationName(QStringLiteral("StripMixer"));
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
        QApplication::setPalette(fusion->standardPalette());
    }
}

int runChild(const std::string &kind, int reportFd, int argc, char **argv)
{
    QApplication app(argc, argv);
    styleAsTheProgram();

    if (kind == "bare") {
        QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                    | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                                    | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
        window.setWindowTitle(QStringLiteral("StripMixer ") + StripMixer::versionText());
        window.setFixedSize(StripMixer::kCompactWidth, StripMixer::kHeight);
        FirstPaint probe(window, reportFd);
        window.show();
        return app.exec();
    }

    StripMixer::installFonts();
#ifdef _WIN32
    Win32SerialPort port;
#else
    PosixSerialPort port;
#endif
    QtClock clock;
    StripMixer window(port, clock);
    // The same window showing its background colour instead of the picture.
    if (kind == "no-picture")
        window.CMD_Set_BGND_Color_Click();
    FirstPaint probe(window, reportFd);
    window.show();
    return app.exec();
}

// ---- the side-by-side runs ----

struct Sample {
    double wallMs;
    double cpuMs;
    double peakMiB;
    int imagePlugins;
};

bool runOnce(const char *self, const std::string &kind, Sample &sample)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {self, "--child", kind, fd};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    ::close(fds[1]);
    char line[128] = {};
    std::size_t got = 0;
    ssize_t n = 0;
    while (got < sizeof line - 1 && (n = ::read(fds[0], line + got, sizeof line - 1 - got)) > 0) {
        got += std::size_t(n);
        if (std::memchr(line, '\n', got))
            break;
    }
    const auto painted = std::chrono::steady_clock::now();
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);

    double cpu = 0;
    long peakKiB = 0;
    int plugins = 0;
    if (std::sscanf(line, "%lf %ld %d", &cpu, &peakKiB, &plugins) != 3)
        return false;
    sample.imagePlugins = plugins;
    sample.wallMs = std::chrono::duration<double, std::milli>(painted - start).count();
    sample.cpuMs = cpu * 1000.0;
    sample.peakMiB = double(peakKiB) / 1024.0;
    return true;
}

// How many font files fontconfig lists on this machine; -1 when fc-list is not there.
int installedFonts()
{
    FILE *list = ::popen("fc-list --format '%{file}\\n' 2>/dev/null", "r");
    if (!list)
        return -1;
    int lines = 0;
    for (int c; (c = std::fgetc(list)) != EOF;)
        lines += c == '\n';
    return ::pclose(list) == 0 ? lines : -1;
}


}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        const std::string kind = argv[2];
        const int fd = std::atoi(argv[3]);
        int qtArgc = 1;
        return runChild(kind, fd, qtArgc, argv);
    }

    int runs = 30;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Without it every child warns on its way up.
    char runtimeDir[] = "/tmp/startup_bench.XXXXXX";
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && ::mkdtemp(runtimeDir))
        ::setenv("XDG_RUNTIME_DIR", runtimeDir, 1);

    const char *self = "/proc/self/exe";
    char path[4096] = {};
    const ssize_t length = ::readlink(self, path, sizeof path - 1);
    if (length > 0)
        self = path;

    const std::vector<std::string> kinds = {"stripmixer", "bare", "no-picture"};
    std::map<std::string, std::vector<Sample>> samples;
    // A child that could not start (a busy X server now and then refuses a connection) is
    // started again; only one that fails three times in a row ends the bench.
    int restarts = 0;
    const auto measure = [&](const std::string &kind, Sample &sample) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (runOnce(self, kind, sample))
                return true;
            ++restarts;
        }
        std::fprintf(stderr, "the %s window did not report its first paint\n", kind.c_str());
        return false;
    };
    // One warm-up of each, so the first measured run does not pay for a cold disk cache.
    for (const std::string &kind : kinds) {
        Sample ignored{};
        if (!measure(kind, ignored))
            return 1;
    }
    for (int run = 0; run < runs; ++run) {
        // Rotate the order, so no kind always runs first.
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const std::string &kind = kinds[(k + std::size_t(run)) % kinds.size()];
            Sample sample{};
            if (!measure(kind, sample))
                return 1;
            samples[kind].push_back(sample);
        }
    }

    struct Medians {
        double wall, cpu, peak;
        int imagePlugins;
    };
    std::map<std::string, Medians> m;
    for (const std::string &kind : kinds) {
        std::vector<double> wall, cpu, peak;
        for (const Sample &s : samples[kind]) {
            wall.push_back(s.wallMs);
            cpu.push_back(s.cpuMs);
            peak.push_back(s.peakMiB);
        }
        m[kind] = {median(wall), median(cpu), median(peak),
                   samples[kind].empty() ? 0 : samples[kind].back().imagePlugins};
    }

    std::printf("start-up to first paint, median of %d runs each (QT_QPA_PLATFORM=%s)\n", runs,
                qgetenv("QT_QPA_PLATFORM").constData());
    // The window's text costs grow with the fonts installed (fontconfig lists and matches them
    // all); the bare window draws no text.
    const int fonts = installedFonts();
    if (fonts >= 0)
        std::printf("fonts installed: %d\n", fonts);
    std::printf("  %-26s %10s %10s %12s %14s\n", "", "wall ms", "CPU ms", "peak MiB",
                "image plugins");
    for (const std::string &kind : kinds) {
        const char *label = kind == "stripmixer" ? "StripMixer"
                            : kind == "bare"     ? "bare Qt window"
                                                 : "StripMixer without picture";
        std::printf("  %-26s %10.1f %10.1f %12.2f %14d\n", label, m[kind].wall, m[kind].cpu,
                    m[kind].peak, m[kind].imagePlugins);
    }
    const Medians &real = m["stripmixer"];
    const Medians &bare = m["bare"];
    const Medians &plain = m["no-picture"];
    std::printf("  %-26s %10.2f %10.2f %12.3f\n", "StripMixer / bare", real.wall / bare.wall,
                real.cpu / bare.cpu, real.peak / bare.peak);
    std::printf("  %-26s %10.3f %10.3f %12.3f\n", "with / without picture", real.wall / plain.wall,
                real.cpu / plain.cpu, real.peak / plain.peak);
    // The machine's speed drifts over a long run; a round's three children ran side by side,
    // so the ratio within each round, then its median, leaves the drift out.
    const auto roundRatios = [&](const std::string &over, const std::string &under) {
        std::vector<double> wall, cpu, peak;
        const std::vector<Sample> &a = samples[over];
        const std::vector<Sample> &b = samples[under];
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            wall.push_back(a[i].wallMs / b[i].wallMs);
            cpu.push_back(a[i].cpuMs / b[i].cpuMs);
            peak.push_back(a[i].peakMiB / b[i].peakMiB);
        }
        return Medians{median(wall), median(cpu), median(peak), 0};
    };
    const Medians perRound = roundRatios("stripmixer", "bare");
    const Medians pictureRound = roundRatios("stripmixer", "no-picture");
    std::printf("ratios within each round, median:\n");
    std::printf("  %-26s %10.2f %10.2f %12.3f\n", "StripMixer / bare", perRound.wall, perRound.cpu,
                perRound.peak);
    std::printf("  %-26s %10.3f %10.3f %12.3f\n", "with / without picture", pictureRound.wall,
                pictureRound.cpu, pictureRound.peak);
    if (restarts > 0)
        std::printf("  (%d children that did not start were started again)\n", restarts);
    if (std::strcmp(runtimeDir, "/tmp/startup_bench.XXXXXX") != 0)
        ::rmdir(runtimeDir);
    return 0;
}
