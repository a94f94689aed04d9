// How soon the sketch's strip shows what a frame asks for: from the end of the stop bit of the
// frame's last byte to the end of the latch after the strip's write, on the simulated ATmega328P
// (simulated time, so the figures do not depend on this machine), against the physical floor:
// 30 µs an LED (24 bits of 1.25 µs) and the latch. Every frame that writes the strip ("10/",
// "11/k/", "50/", "82/b/", "92/n/" shortening the strip) at every length 1 … 99, in colours within
// and over the power budget, on both builds of the sketch. Also the longest low and bit period
// inside the frames.
//
//   firmware_latency_bench [sketch .elf ...]     (default: the IDE's build and the plain one)
//
// Prints figures; never fails on time.

#include "avr_board.h"
#include "strip_effects.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace stripmixer;
using firmware::AvrBoard;

namespace {

bool awaitLines(AvrBoard &board, int lines)
{
    std::string answers;
    const double end = board.seconds() + 5;
    while (board.seconds() < end && board.runFor(0.0005)) {
        answers += board.takeOutput();
        int count = 0;
        for (std::size_t at = 0; (at = answers.find("\r\n", at)) != std::string::npos; at += 2)
            ++count;
        if (count >= lines)
            return true;
    }
    return false;
}

struct Setting {
    const char *name;
    const char *frames;  // after the length: colour and brightness
    int answers;
};

const Setting kSettings[] = {
    {"orange at brightness 50", "20/255/21/120/22/0/", 3},
    {"white at brightness 150", "20/255/21/255/22/255/82/150/", 3},
    {"white at brightness 255", "20/255/21/255/22/255/82/255/", 3},
};

struct Latency {
    double micros = 0;
    double ratio = 0;
};

// Sends `frame` to a board long idle and measures until the strip has latched a frame of
// `count` LEDs.
Latency measure(AvrBoard &board, const std::string &frame, int count)
{
    board.runFor(0.02);  // everything settled, the line long idle
    board.takeOutput();
    const std::size_t frames = board.strip().frames();
    board.send(frame);
    const double bound = board.seconds() + 0.1;
    while (board.strip().frames() == frames && board.seconds() < bound && board.runFor(0.0001)) {
    }
    awaitLines(board, 0);
    const std::uint64_t latchEnd =
        board.strip().lastFrameEnd() + std::uint64_t(effects::kLatchCycles);
    Latency latency;
    latency.micros = double(latchEnd - board.lastStopBitEnd()) / effects::kCyclesPerMicro;
    latency.ratio = latency.micros / (count * 30.0 + effects::kLatchMicros);
    if (board.strip().frames() == frames || int(board.strip().lastFrame().size()) != count)
        latency.ratio = 99;  // no frame, or not the one asked for: shows in the worst column
    return latency;
}

struct Worst {
    double ratio = 0;
    int count = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> elves(argv + 1, argv + argc);
#if defined(STRIPMIXER_FIRMWARE_ELF) && defined(STRIPMIXER_FIRMWARE_PLAIN_ELF)
    if (elves.empty())
        elves = {STRIPMIXER_FIRMWARE_ELF, STRIPMIXER_FIRMWARE_PLAIN_ELF};
#endif
    if (elves.empty()) {
        std::fprintf(stderr, "firmware_latency_bench: say which .elf to run\n");
        return 2;
    }
    const char *kinds[] = {"10/", "11/last/", "50/", "82/b/", "92/n-1/"};
    const int kindCount = int(sizeof kinds / sizeof kinds[0]);
    for (const std::string &elf : elves) {
        std::printf("%s\n", elf.c_str());
        std::printf("  %-26s %-9s %5s %11s %9s %7s\n", "colour", "frame", "LEDs", "latency us",
                    "floor us", "ratio");
        Worst worst[sizeof kSettings / sizeof kSettings[0]][sizeof kinds / sizeof kinds[0]];
        double longestLow = 0, longestPeriod = 0;
        int s = 0;
        for (const Setting &setting : kSettings) {
            for (int count = 1; count <= kMaxPixels; ++count) {
                AvrBoard board(elf);
                if (!board.error().empty()) {
                    std::fprintf(stderr, "firmware_latency_bench: %s\n", board.error().c_str());
                    return 2;
                }
                board.runFor(0.05);
                board.send("92/" + std::to_string(count) + "/");
                awaitLines(board, 1);
                board.send(setting.frames);
                awaitLines(board, setting.answers);
                const std::string brightness =
                    std::string(setting.frames).substr(std::string(setting.frames).rfind("82/") == std::string::npos
                                                           ? 0
                                                           : std::string(setting.frames).rfind("82/"));
                const std::string frames[] = {
                    "10/",
                    "11/" + std::to_string(count - 1) + "/",
                    "10/50/",  // lit first, then the reset is measured
                    "10/" + (brightness.rfind("82/", 0) == 0 ? brightness : std::string("82/50/")),
                    count > 1 ? "10/92/" + std::to_string(count - 1) + "/" : std::string(),
                };
                for (int k = 0; k < kindCount; ++k) {
                    if (frames[k].empty())
                        continue;
                    // A leading "10/" lights the strip first and is not measured.
                    std::string frame = frames[k];
                    if (frame.rfind("10/", 0) == 0 && frame.size() > 3) {
                        measure(board, "10/", count);
                        frame = frame.substr(3);
                    }
                    const Latency latency = measure(board, frame, count);
                    if (latency.ratio > worst[s][k].ratio)
                        worst[s][k] = {latency.ratio, count};
                    if (count == 1 || count == 16 || count == 60 || count == 99)
                        std::printf("  %-26s %-9s %5d %11.1f %9.0f %7.3f\n", setting.name, kinds[k], count,
                                    latency.micros, count * 30.0 + effects::kLatchMicros, latency.ratio);
                }
                if (board.strip().longestLow() > longestLow)
                    longestLow = double(board.strip().longestLow());
                if (board.strip().longestPeriod() > longestPeriod)
                    longestPeriod = double(board.strip().longestPeriod());
            }
            ++s;
        }
        std::printf("  worst over 1 ... 99 LEDs:\n");
        double overall = 0;
        for (int i = 0; i < s; ++i) {
            for (int k = 0; k < kindCount; ++k) {
                std::printf("  %-26s %-9s %7.3f at %d LEDs\n", kSettings[i].name, kinds[k], worst[i][k].ratio,
                            worst[i][k].count);
                if (worst[i][k].ratio > overall)
                    overall = worst[i][k].ratio;
            }
        }
        std::printf("  worst of all: %.3f; longest low in a frame %.3f us, longest bit period %.3f us\n\n",
                    overall, longestLow / effects::kCyclesPerMicro, longestPeriod / effects::kCyclesPerMicro);
    }
    return 0;
}
