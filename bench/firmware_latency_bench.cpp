// How soon the sketch's strip shows a colour: from the end of the stop bit of the last byte of
// "10/" to the end of the latch after the strip's write, on the simulated ATmega328P (simulated
// time, so the figures do not depend on this machine), against the physical floor: 30 µs an LED
// (24 bits of 1.25 µs) and the latch. Also the longest low and bit period inside the frames.
//
//   firmware_latency_bench [sketch .elf, "" for the one this build made]
//
// Prints figures; never fails on time.

#include "avr_board.h"
#include "strip_effects.h"

#include <cstdio>
#include <string>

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

}  // namespace

int main(int argc, char **argv)
{
    std::string elf = argc > 1 ? argv[1] : "";
#ifdef STRIPMIXER_FIRMWARE_ELF
    if (elf.empty())
        elf = STRIPMIXER_FIRMWARE_ELF;
#endif
    if (elf.empty()) {
        std::fprintf(stderr, "firmware_latency_bench: say which .elf to run\n");
        return 2;
    }
    const double us = AvrBoard::kFrequency / 1e6;
    struct Colour {
        const char *name;
        const char *frames;
    };
    const Colour colours[] = {
        {"orange at brightness 50", "20/255/21/120/22/0/"},
        {"white at brightness 255", "20/255/21/255/22/255/82/255/"},
    };
    std::printf("%-26s %5s %11s %9s %7s %14s %15s\n", "colour", "LEDs", "latency us", "floor us",
                "ratio", "longest low us", "longest bit us");
    for (const Colour &colour : colours) {
        for (int count : {16, 60, 99}) {
            AvrBoard board(elf);
            if (!board.error().empty()) {
                std::fprintf(stderr, "firmware_latency_bench: %s\n", board.error().c_str());
                return 2;
            }
            board.runFor(0.05);
            board.send("92/" + std::to_string(count) + "/");
            awaitLines(board, 1);
            board.send(colour.frames);
            awaitLines(board, 3);
            board.runFor(0.05);  // everything settled, the line long idle
            board.takeOutput();

            const std::size_t frames = board.strip().frames();
            board.send("10/");
            while (board.strip().frames() == frames && board.runFor(0.0001)) {
            }
            const std::uint64_t latchEnd =
                board.strip().lastFrameEnd() + std::uint64_t(effects::kLatchMicros) * (AvrBoard::kFrequency / 1000000);
            const double latency = double(latchEnd - board.lastStopBitEnd()) / us;
            const double floor = count * 30.0 + effects::kLatchMicros;
            std::printf("%-26s %5d %11.1f %9.0f %7.3f %14.3f %15.3f\n", colour.name, count, latency,
                        floor, latency / floor, board.strip().longestLow() / us,
                        board.strip().longestPeriod() / us);
        }
    }
    return 0;
}
