// A soak: thousands of exchanges through the link and the real POSIX port against
// stripmixer-board on a pseudo-terminal, then the board's transcript checked frame by frame.
//
//   soak_bench [exchanges, default 10000] [path to stripmixer-board, "" for the one built beside it]
//
// Colours, pixels, the strip length, resets and effects (made short with --time-scale) in a
// fixed mix. Each exchange is sent with SendCommand and read with ReadAnswer until the window
// would leave "Busy", as the effect runs do. Fails (exit 1) when an answer is missing or wrong,
// when the transcript shows a frame lost, doubled or garbled, or when this program's memory
// grew from the thousandth exchange to the last; times are printed, never judged.

#include "arduino_nano.h"
#include "serial_port_posix.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace stripmixer;
using SteadyClock = std::chrono::steady_clock;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderSanitizer = true;  // freed memory is held back: RSS is no measure then
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

// Resident memory in kB of process `pid` ("self" for this one), or -1.
long residentKb(const std::string &pid)
{
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The window as far as the soak needs it: the status, and what was logged, counted not kept.
class SoakHost : public LinkHost {
public:
    int status = 0;
    long entries = 0;
    std::vector<std::string> messages;

    void SetStatus(int code) override
    {
        if (code >= 0 && code <= 2)
            status = code;
    }
    bool isReadyVisible() const { return status == 1; }
    bool isBusyVisible() const { return status == 2; }
    void appendToLog(const std::string &) override { ++entries; }
    void messageBox(const std::string &text, MessageIcon, const std::string &) override
    {
        messages.push_back(text);
    }
    void showSearchWindow() override {}
    void hideSearchWindow() override {}
    void unloadSearchWindow() override {}
    std::string portComboText() const override { return "Com 7"; }
    std::string baudComboText() const override { return "Baud Rate"; }
    int redPosition() const override { return 205; }
    int greenPosition() const override { return 205; }
    int bluePosition() const override { return 205; }
    int waitValue() const override { return 50; }
    int brightnessValue() const override { return 150; }
    void showNumPixels(const std::string &) override {}
    void clearEffectInfo() override {}
    void showConnected() override {}
    void showDisconnected() override {}
    void connectionLost() override { status = 0; }
};

// Sleeps the waits it is given; only the opening uses it.
class SleepClock : public Clock {
public:
    void Pause(double seconds) override { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
    void PauseWithEvents(double seconds) override { Pause(seconds); }
    void processEvents() override {}
    double now() const override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

struct Step {
    std::string frame;
    std::string answer;
};

// The fixed mix: mostly colours and pixels, now and then the strip length, a reset or an effect.
Step stepFor(int i)
{
    static const int effects[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13};
    if (i % 97 == 0)
        return {frame(effects[(i / 97) % 11]), "RE"};
    if (i % 89 == 0)
        return {frame(Cmd::Reset), "RE"};
    if (i % 53 == 0)
        return {frame(Cmd::GetNumPixels), "NP16"};
    switch (i % 5) {
    case 0: return {frame(Cmd::Red, i % 256), "OK"};
    case 1: return {frame(Cmd::Green, (i * 7) % 256), "OK"};
    case 2: return {frame(Cmd::Blue, (i * 13) % 256), "OK"};
    case 3: return {frame(Cmd::SetPixel, i % 16), "OK"};
    default: return {frame(Cmd::ShowColor), "OK"};
    }
}

int restartsIn(const QString &transcript)
{
    QFile file(transcript);
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count(" # restart\n")) : 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? std::max(1100, std::atoi(argv[1])) : 10000;
    const QString boardPath = argc > 2 && argv[2][0]
                                  ? QString::fromLocal8Bit(argv[2])
                                  : QCoreApplication::applicationDirPath() + "/../sim/stripmixer-board";

    QTemporaryDir dir;
    const QString transcript = dir.path() + "/transcript.txt";
    QProcess board;
    board.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    board.start(boardPath, {"--com-dir", dir.path(), "--com", "7", "--time-scale", "0.002",
                            "--transcript", transcript});
    board.waitForStarted(10000);
    const auto started = SteadyClock::now();
    while (!QFileInfo::exists(dir.path() + "/com7") && SteadyClock::now() - started < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (board.state() != QProcess::Running || !QFileInfo::exists(dir.path() + "/com7")) {
        std::fprintf(stderr, "soak_bench: cannot start %s\n", qPrintable(boardPath));
        return 1;
    }
    const std::string boardPid = std::to_string(board.processId());

    PosixSerialPort port(dir.path().toStdString());
    SleepClock clock;
    SoakHost host;
    ArduinoNano link(port, clock, host);

    int error = 0;
    link.adoptPort(port.open(7, error));
    if (link.portHandle() == kNoPort || port.configure(link.portHandle(), 115200) != 0
        || port.setReadTimeouts(link.portHandle()) != 0) {
        std::fprintf(stderr, "soak_bench: cannot open Com 7 (error %d)\n", error);
        return 1;
    }
    // The open restarts the board; start once it has, as StripMixer's two seconds make sure.
    while (restartsIn(transcript) < 1 && SteadyClock::now() - started < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    link.SendCommand(frame(Cmd::Delay, 10));  // short effect steps
    link.ReadAnswer();

    // The whole plan and room for every time, laid out now: the soak's own bookkeeping must
    // not pass for the program's growth.
    std::vector<std::string> sentFrames{frame(Cmd::Delay, 10)};
    std::vector<std::string> expectedAnswers{"OK"};
    for (int i = 1; i <= total; ++i) {
        const Step step = stepFor(i);
        sentFrames.push_back(step.frame);
        expectedAnswers.push_back(step.answer);
    }
    std::vector<double> times(static_cast<std::size_t>(total), 0.0);
    long rssAt1000 = -1, boardRssAt1000 = -1;
    int wrong = 0;
    const auto soakStart = SteadyClock::now();
    for (int i = 1; i <= total; ++i) {
        const std::string &sent = sentFrames[static_cast<std::size_t>(i)];
        const std::string &expected = expectedAnswers[static_cast<std::size_t>(i)];
        const auto start = SteadyClock::now();
        link.SendCommand(sent);
        const auto deadline = start + std::chrono::seconds(5);
        std::string answer;
        do {
            link.ReadAnswer();
            answer += link.answerText();
        } while ((answer.empty() || answer.back() != '\n') && link.isConnected()
                 && SteadyClock::now() < deadline);
        times[static_cast<std::size_t>(i - 1)] =
            std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        if (answer != expected + "\r\n" && wrong++ < 5)
            std::fprintf(stderr, "soak_bench: exchange %d: %s answered \"%s\"\n", i, sent.c_str(), answer.c_str());
        if (!link.isConnected()) {
            std::fprintf(stderr, "soak_bench: the port was lost at exchange %d\n", i);
            return 1;
        }
        if (i == 1000) {
            rssAt1000 = residentKb("self");
            boardRssAt1000 = residentKb(boardPid);
        }
    }
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - soakStart).count();
    const long rssAtEnd = residentKb("self");
    const long boardRssAtEnd = residentKb(boardPid);
    link.CloseConnection();

    // The board's own record: every frame once, whole and in order, every answer as expected.
    std::vector<std::string> frames, answers;
    const auto transcriptDeadline = SteadyClock::now() + std::chrono::seconds(5);
    do {
        frames.clear();
        answers.clear();
        std::ifstream file(transcript.toStdString());
        std::string line;
        while (std::getline(file, line)) {
            const std::size_t space = line.find(' ');
            const std::string text = space == std::string::npos ? line : line.substr(space + 1);
            if (text.rfind("-> ", 0) == 0)
                frames.push_back(text.substr(3));
            else if (text.rfind("<- ", 0) == 0)
                answers.push_back(text.substr(3));
        }
        if (answers.size() >= expectedAnswers.size())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (SteadyClock::now() < transcriptDeadline);
    board.terminate();
    board.waitForFinished(5000);

    std::size_t frameMismatches = 0, answerMismatches = 0;
    for (std::size_t i = 0; i < std::max(frames.size(), sentFrames.size()); ++i)
        if (i >= frames.size() || i >= sentFrames.size() || frames[i] != sentFrames[i])
            ++frameMismatches;
    for (std::size_t i = 0; i < std::max(answers.size(), expectedAnswers.size()); ++i)
        if (i >= answers.size() || i >= expectedAnswers.size() || answers[i] != expectedAnswers[i])
            ++answerMismatches;

    std::sort(times.begin(), times.end());
    std::printf("soak: %d exchanges in %.1f s (%.0f a second), exchange median %.2f ms, 99%% %.2f ms, worst %.2f ms\n",
                total, seconds, total / seconds, times[times.size() / 2], times[times.size() * 99 / 100],
                times.back());
    std::printf("soak: transcript %zu frames (%zu sent), %zu answers; %zu frames and %zu answers differ; %d wrong reads; %zu messages\n",
                frames.size(), sentFrames.size(), answers.size(), frameMismatches, answerMismatches, wrong,
                host.messages.size());
    std::printf("soak: this program %ld kB after 1000 exchanges, %ld kB at the end; stripmixer-board %ld kB, %ld kB%s\n",
                rssAt1000, rssAtEnd, boardRssAt1000, boardRssAtEnd,
                kUnderSanitizer ? " (sanitizer build: memory not judged)" : "");

    bool ok = frameMismatches == 0 && answerMismatches == 0 && wrong == 0 && host.messages.empty();
    // Flat: allow for the allocator's page-sized steps, not for growth with the exchanges.
    constexpr long kSlackKb = 512;
    if (!kUnderSanitizer && (rssAtEnd - rssAt1000 > kSlackKb || boardRssAtEnd - boardRssAt1000 > kSlackKb)) {
        std::printf("soak: memory grew\n");
        ok = false;
    }
    std::printf("soak: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
