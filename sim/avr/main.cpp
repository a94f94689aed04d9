// stripmixer-simavr: the companion sketch's .elf on a simulated ATmega328P, in real time, with
// its serial line on a pseudo-terminal that STRIPMIXER_COM_DIR names as Com N, and its LED data
// line decoded into colours.

#include "avr_board.h"
#include "nano_bootloader.h"
#include "client_opens.h"
#include "com_link.h"
#include "printable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

using namespace stripmixer;
using namespace stripmixer::firmware;

namespace {

// Set by the signal handler and tested at the top of each pass of the main loop, so the loop ends
// and the clean-up after it still runs.
volatile std::sig_atomic_t g_stop = 0;
// The longest poll wait when nothing is being exchanged.
constexpr int kQuietPollMilliseconds = 4;

void onSignal(int)
{
    g_stop = 1;
}

const char *kUsage = R"(Usage: stripmixer-simavr [options]

Runs the StripMixer_Effects_01 sketch (its .elf) on a simulated ATmega328P at 16 MHz, paced to
real time, with its serial line on a pseudo-terminal: DIR/comN links to it, so StripMixer started
with STRIPMIXER_COM_DIR=DIR lists it as "Com N". The LED data line (D6) is decoded into colours.
Whenever a program opens the port the board restarts, as a Nano does, keeping its EEPROM; bytes
still on their way either side are lost.

Options:
  --com-dir DIR    the folder for the link comN (created if missing); default $STRIPMIXER_COM_DIR
  --com N          the Com number, 1 ... 255; default 7
  --elf FILE       the sketch's .elf; default the one this build made
  --eeprom FILE    the board's EEPROM: read at start when it exists, written when it changes,
                   so the strip length survives a restart as on a real board
  --log FILE       one line per event, FILE "-" for standard output:
                     <seconds> -> <bytes from StripMixer>
                     <seconds> <- <an answer of the board>
                     <seconds> leds <count> <rrggbb> ...   (the strip after each frame: what
                       the LEDs receive, each component c at brightness b as c * (b + 1) / 256,
                       dimmed further when the frame is over the sketch's power budget)
                     <seconds> # restart                   (a program opened the port)
  --bootloader FILE
                   a Nano that takes uploads: FILE (.hex) is its bootloader, started by every
                   reset as the Nano's fuses say, after the chip's 65 ms start-up; "none" is a
                   Nano without one, running its application from address 0
  --application FILE
                   with --bootloader: the application (.hex) in the flash at the start; without
                   it the application section is erased, as on a bare board
  --flash FILE     with --bootloader: the whole flash (32 KB) is read from FILE at the start
                   when it is there (a board plugged in again keeps what it had), instead of
                   the images, and written to FILE at the end
  --stats          at the end, how well the simulation kept up with real time (standard error)
  -h, --help       this text

Ends on Ctrl+C or SIGTERM and removes its link.
)";

// Exit status 2 marks a setup or usage error; 1 is kept for a simulated CPU that stopped.
int fail(const std::string &message)
{
    std::fprintf(stderr, "stripmixer-simavr: %s\n", message.c_str());
    return 2;
}

// Process CPU time, used only to report the load for --stats.
double cpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

std::vector<std::uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // Gives an empty vector when the file is missing or cannot be read; callers take empty to mean
    // there is nothing to load.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool writeFile(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    // Written to a side file and renamed over `path`, so `path` holds either the old contents or
    // the new ones in full. On a failed write the side file stays and false is returned.
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string comDir, elf, eepromPath, logPath, bootloaderPath, applicationPath, flashPath;
#ifdef STRIPMIXER_FIRMWARE_ELF
    // The build can supply a default .elf; --elf replaces it.
    elf = STRIPMIXER_FIRMWARE_ELF;
#endif
    int com = 7;
    bool stats = false;
    // The environment gives the default folder, and --com-dir given later replaces it.
    if (const char *dir = std::getenv("STRIPMIXER_COM_DIR"))
        comDir = dir;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the next argument as the option's value and advances `i` past it; false when the
        // option was the last argument.
        auto value = [&](std::string &into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string text;
        if (option == "-h" || option == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (option == "--com-dir") {
            if (!value(comDir))
                return fail("--com-dir needs a folder (see --help)");
        } else if (option == "--com") {
            char *end = nullptr;
            // `end` must land on the terminating zero, so "7x" is refused; an empty value parses
            // as 0 and fails the range check.
            if (!value(text) || (com = static_cast<int>(std::strtol(text.c_str(), &end, 10)), *end)
                || com < 1 || com > 255)
                return fail("--com takes a number from 1 to 255");
        } else if (option == "--elf") {
            if (!value(elf))
                return fail("--elf needs a file (see --help)");
        } else if (option == "--eeprom") {
            if (!value(eepromPath))
                return fail("--eeprom needs a file (see --help)");
        } else if (option == "--log") {
            if (!value(logPath))
                return fail("--log needs a file (see --help)");
        } else if (option == "--bootloader") {
            if (!value(bootloaderPath))
                return fail("--bootloader needs a file or \"none\" (see --help)");
        } else if (option == "--application") {
            if (!value(applicationPath))
                return fail("--application needs a file (see --help)");
        } else if (option == "--flash") {
            if (!value(flashPath))
                return fail("--flash needs a file (see --help)");
        } else if (option == "--stats") {
            stats = true;
        } else {
            return fail("unknown option '" + option + "' (see --help)");
        }
    }
    if (comDir.empty())
        return fail("say where to put the link: --com-dir DIR (see --help)");
    if (elf.empty())
        return fail("say which firmware to run: --elf FILE (see --help)");

    std::FILE *log = nullptr;
    // "-" sends the log to standard output, which is also never closed at the end.
    if (logPath == "-")
        log = stdout;
    else if (!logPath.empty() && !(log = std::fopen(logPath.c_str(), "w")))
        return fail("cannot write " + logPath + ": " + std::strerror(errno));

    std::vector<std::uint8_t> eeprom;
    if (!eepromPath.empty())
        eeprom = readFile(eepromPath);
    // An empty `eeprom` (no file, or none given) is passed on as it is.
    AvrBoard board(elf, eeprom);
    if (!board.error().empty())
        return fail(board.error());
    std::unique_ptr<NanoBootloader> nano;
    if (!bootloaderPath.empty()) {
        MemoryImage bootloader, application;
        std::string problem;
        // "none" leaves the bootloader image empty, which NanoBootloader takes as a Nano starting
        // its application at address 0.
        if (bootloaderPath != "none" && !readIntelHex(bootloaderPath, bootloader, problem))
            return fail(problem);
        if (!applicationPath.empty() && !readIntelHex(applicationPath, application, problem))
            return fail(problem);
        nano = std::make_unique<NanoBootloader>(board, bootloader, application);
        if (!nano->error().empty())
            return fail(nano->error());
        if (!flashPath.empty()) {
            const std::vector<std::uint8_t> kept = readFile(flashPath);
            // A missing or empty flash file keeps the images just laid out; any other file must be
            // exactly 32768 bytes.
            if (!kept.empty() && !nano->setFlash(kept))
                return fail(flashPath + " is no flash of an ATmega328P (32768 bytes)");
        }
    } else if (!applicationPath.empty() || !flashPath.empty()) {
        return fail("--application and --flash need --bootloader (see --help)");
    }

    PseudoTerminal terminal;
    std::string error;
    if (!terminal.open(error))
        return fail(error);
    // Watched after this host's own open, so only clients count.
    ClientOpens clients;
    // watch returns an errno value, 0 on success.
    if (const int failed = clients.watch(terminal.slavePath()))
        return fail("cannot watch " + terminal.slavePath() + " for clients: " + std::strerror(failed));
    ComLink link;
    if (!link.publish(comDir, com, terminal.slavePath(), error))
        return fail(error);
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // These signals only set g_stop, so Ctrl+C, SIGTERM and a hang-up all end the loop normally
    // and the link is removed.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // Ignored so a failed write reports an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("stripmixer-simavr: Com %d is %s (%s)\n", com, terminal.slavePath().c_str(),
                link.path().c_str());
    // Flushed so a program reading this output sees the port at once.
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    // Simulated time is paced against this wall clock start.
    const Clock::time_point start = Clock::now();
    const double cpuStart = cpuSeconds();
    auto wallSeconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    double worstLag = 0;
    long lateSlices = 0, slices = 0;
    std::size_t loggedFrames = 0;
    // The EEPROM contents last written to the file; compared against the board to decide whether a
    // write is due.
    std::vector<std::uint8_t> savedEeprom = board.eeprom();
    // In simulated seconds, like every time compared with board.seconds().
    double nextEepromCheck = 0.1;
    // Collects the board's output until a newline, so each log line holds one whole answer.
    std::string answerLine;
    // Starting at -1 makes the first pass count as quiet: 0 - (-1) = 1 s, more than 0.05.
    double lastTraffic = -1;

    // Everything the client has written, logged; `to` gets it unless null.
    auto readFromClient = [&](AvrBoard *to) {
        char buffer[256];
        for (;;) {
            // Reads until read gives no bytes, so everything waiting is taken in one call.
            const ssize_t count = ::read(terminal.master(), buffer, sizeof buffer);
            if (count <= 0)
                break;
            const std::string_view bytes(buffer, static_cast<std::size_t>(count));
            if (to && nano) {
                // The line rate is read from the terminal before each chunk, so reclocking follows
                // whatever baud the client has just set.
                nano->setLineRate(terminalRate(terminal.slave()));
                nano->send(bytes);
            } else if (to) {
                to->send(bytes);
            }
            // Measured in simulated seconds, which is what the poll timeout decision compares
            // against.
            lastTraffic = board.seconds();
            if (log)
                std::fprintf(log, "%.4f -> %s\n", board.seconds(), printable(bytes).c_str());
        }
    };

    auto writeToClient = [&](const std::string &out) {
        for (std::size_t done = 0; done < out.size();) {
            // Writes in a loop because the terminal may accept only part of the string at once.
            const ssize_t count = ::write(terminal.master(), out.data() + done, out.size() - done);
            if (count <= 0)
                break;  // nobody reads and the queue is full: lost, as on a line with no listener
            done += static_cast<std::size_t>(count);
        }
    };

    int result = 0;
    while (!g_stop) {
        if (clients.take()) {
            // A client opened the port: the board restarts as a Nano does. What the last client
            // wrote, and what the new one wrote before the restart, the board never reads; the
            // answers the last one left unread are no business of the new one.
            readFromClient(nullptr);
            if (nano)
                nano->restart();
            else
                board.restart();
            ::tcflush(terminal.slave(), TCIFLUSH);
            answerLine.clear();
            if (log) {
                std::fprintf(log, "%.4f %s\n", board.seconds(), ClientOpens::kRestartLine);
                std::fflush(log);
            }
        }
        readFromClient(&board);

        // The cycle the board must reach to match wall time now.
        const std::uint64_t now = AvrBoard::toCycles(wallSeconds());
        bool running = true;
        std::string caughtUp;  // sent to the client while catching up
        if (nano) {
            // Catching up after this host was held up: in small steps with the line served
            // between them both ways, or the bootloader's watchdog runs out while the answer
            // that would bring its next command waits here.
            const std::uint64_t step = AvrBoard::toCycles(0.002);
            // Example: after the host was held up for 100 ms, this runs about 50 steps of 2 ms,
            // and the line is served in both directions after each one.
            while (running && board.cycle() + step < now) {
                running = nano->runUntil(board.cycle() + step);
                const std::string early = nano->takeOutput();
                writeToClient(early);
                caughtUp += early;
                readFromClient(&board);
            }
        }
        // A false from runUntil means the CPU cannot continue; the loop ends with status 1.
        if (!running || !(nano ? nano->runUntil(now) : board.runUntil(now))) {
            std::fprintf(stderr, "stripmixer-simavr: the simulated CPU stopped\n");
            result = 1;
            break;
        }
        // Behind by more than a few milliseconds: StripMixer's first read after "90/" gives up
        // after 20 ms.
        const double lag = wallSeconds() - board.seconds();
        // A slice counts as late when the simulation trails wall time by more than 5 ms.
        worstLag = std::max(worstLag, lag);
        ++slices;
        if (lag > 0.005)
            ++lateSlices;

        const std::string fresh = nano ? nano->takeOutput() : board.takeOutput();
        writeToClient(fresh);
        // caughtUp was already written during catching up; it is joined with fresh only for
        // logging and for the traffic time.
        const std::string out = caughtUp + fresh;
        if (!out.empty())
            lastTraffic = board.seconds();
        if (log) {
            for (char c : out) {
                // A line without a newline yet stays in answerLine across passes.
                answerLine += c;
                if (c == '\n') {
                    std::fprintf(log, "%.4f <- %s\n", board.seconds(), printable(answerLine).c_str());
                    answerLine.clear();
                }
            }
            // A leds line is logged only when the strip has finished a new frame since the last
            // one.
            if (board.strip().frames() != loggedFrames) {
                loggedFrames = board.strip().frames();
                std::fprintf(log, "%.4f leds %zu", board.seconds(), board.strip().strip().size());
                for (const Rgb &led : board.strip().strip())
                    std::fprintf(log, " %02x%02x%02x", led.r, led.g, led.b);
                std::fputc('\n', log);
            }
            std::fflush(log);
        }

        if (!eepromPath.empty() && board.seconds() >= nextEepromCheck) {
            // Checked every 0.1 simulated seconds. savedEeprom moves on only after a successful
            // write, so a failed write is retried at the next check.
            nextEepromCheck = board.seconds() + 0.1;
            std::vector<std::uint8_t> now = board.eeprom();
            if (now != savedEeprom && writeFile(eepromPath, now))
                savedEeprom = std::move(now);
        }

        // Sleep until bytes come. While a conversation is going on, for a millisecond at most so
        // an answer leaves as soon as the sketch has sent it; when all is quiet, for a few: what
        // the sketch sends by itself (an effect's "RE") may leave that much later.
        const bool talking = board.seconds() - lastTraffic < 0.05;
        // The watch descriptor is polled too, so a client opening the port wakes the loop without
        // waiting for the timeout.
        pollfd entries[] = {{terminal.master(), POLLIN, 0}, {clients.descriptor(), POLLIN, 0}};
        ::poll(entries, 2, talking ? 1 : kQuietPollMilliseconds);
        // On hang-up or error poll returns at once on every pass; this 1 ms pause keeps the loop
        // from spinning.
        if (entries[0].revents & (POLLHUP | POLLERR))
            ::poll(nullptr, 0, 1);
    }

    // A last write catches changes made since the most recent 0.1 s check.
    if (!eepromPath.empty() && board.eeprom() != savedEeprom)
        writeFile(eepromPath, board.eeprom());
    if (nano && !flashPath.empty() && !writeFile(flashPath, nano->flash()))
        std::fprintf(stderr, "stripmixer-simavr: cannot write %s\n", flashPath.c_str());
    // Only while it is still ours: another board may have taken Com N over meanwhile.
    link.remove();
    if (stats) {
        const double wall = wallSeconds();
        std::fprintf(stderr,
                     "stripmixer-simavr: %.2f s simulated in %.2f s, %.2f s of CPU (%.1f %% of one core); "
                     "worst lag %.2f ms, %ld of %ld slices more than 5 ms late\n",
                     board.seconds(), wall, cpuSeconds() - cpuStart,
                     100 * (cpuSeconds() - cpuStart) / std::max(wall, 1e-9), worstLag * 1000, lateSlices,
                     slices);
    }
    if (log && log != stdout)
        std::fclose(log);
    // 0 after a signal, 1 when the simulated CPU stopped.
    return result;
}
