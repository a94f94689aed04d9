// The latch between two frames is never cut short by the serial line. The sketch waits for it on
// Timer 1, and the receiver's interrupt reads Timer 1 too (to stamp a frame's slash): a byte
// whose interrupt comes in the middle of the wait's own two-byte read, or just before the wait
// ends, must not make the next frame start early. Bytes that end a frame are sent to land at
// every phase of the last stretch of the wait, between the frames of an effect and between two
// frames of "82/", on both builds; simulated time throughout.

#include "firmware_rig.h"

#include <cstdio>
#include <functional>

namespace stripmixer::test {
namespace {

using firmware::AvrBoard;

// The receiver takes a byte, and raises its interrupt, in the middle of the stop bit.
constexpr double kReceivedAfter = 9.5 * AvrBoard::kFrequency / AvrBoard::kLineBaud;

// The last stretch of a wait, cycle by cycle: a few dozen turns of the wait's loop, and more
// than the 256 cycles one torn read of Timer 1 can skip.
constexpr int kPhases = 640;

// Sends a lone slash (a frame of its own, answered "ER" later) so that its interrupt comes
// `phase` cycles before the latch after the frame that ended at `frameEnd` is over.
void slashBeforeLatchEnds(AvrBoard &board, std::uint64_t frameEnd, int phase)
{
    const double lands = double(frameEnd + effects::kLatchCycles) - phase;
    board.runUntil(std::uint64_t(lands - kReceivedAfter));
    board.send("/");
}

// Runs until the strip has latched more than `frames` frames (at most `bound` seconds).
bool awaitFrame(AvrBoard &board, std::size_t frames, double bound = 0.1)
{
    const double end = board.seconds() + bound;
    while (board.strip().frames() <= frames)
        if (board.seconds() > end || !board.runUntil(board.cycle() + 256))
            return false;
    return true;
}

// Runs until `lines` answers have come, then takes them.
std::string awaitAnswers(AvrBoard &board, int lines, double bound = 1)
{
    std::string answers;
    const double end = board.seconds() + bound;
    while (countLines(answers) < lines && board.seconds() < end && board.runFor(0.0005))
        answers += board.takeOutput();
    board.runFor(0.001);
    return answers + board.takeOutput();
}

class SketchLatch : public ::testing::TestWithParam<SketchBuild> {};

TEST_P(SketchLatch, NoByteCutsTheLatchBetweenTwoFramesShort)
{
    struct Path {
        const char *name;
        const char *setup;  // answered with three lines
        // Plays frames on `board` and puts a slash at each phase from `phase` on, up to
        // kPhases; gives the next phase still to do, or kPhases when the board went wrong.
        std::function<int(AvrBoard &board, int phase)> run;
    };
    // Rainbow on one LED at delay 0: 34 frames, each the latch after the one before.
    const int rainbowSteps = effects::steps(effects::Rainbow, 1);
    const Path paths[] = {
        {"between an effect's frames", "92/1/80/0/20/9/",
         [&](AvrBoard &board, int phase) {
             std::size_t frames = board.strip().frames();
             board.send("6/");
             int slashes = 0;
             for (int step = 0; step < rainbowSteps; ++step, ++frames) {
                 if (!awaitFrame(board, frames)) {
                     ADD_FAILURE() << "step " << step << " sent no frame";
                     return kPhases;
                 }
                 if (step + 1 < rainbowSteps && phase < kPhases) {
                     slashBeforeLatchEnds(board, board.strip().lastFrameEnd(), phase++);
                     ++slashes;
                 }
             }
             const std::string answers = awaitAnswers(board, 1 + slashes);
             if (answers.substr(0, 4) != "RE\r\n" || countLines(answers) != 1 + slashes) {
                 ADD_FAILURE() << "answered \"" << answers << "\"";
                 return kPhases;
             }
             return phase;
         }},
        {"between two brightness frames", "92/40/80/0/20/9/",
         [&](AvrBoard &board, int phase) {
             // The second frame comes while the first is written (40 LEDs take 1.2 ms) and,
             // with no answer to send first, waits for the latch after it; the slash comes then.
             const std::size_t frames = board.strip().frames();
             board.send("82/255/82/255/");
             if (!awaitFrame(board, frames)) {
                 ADD_FAILURE() << "no frame";
                 return kPhases;
             }
             slashBeforeLatchEnds(board, board.strip().lastFrameEnd(), phase);
             const std::string answers = awaitAnswers(board, 1);
             if (answers != "ER\r\n" || board.strip().frames() != frames + 2) {
                 ADD_FAILURE() << "answered \"" << answers << "\" with " << board.strip().frames() - frames
                               << " frames";
                 return kPhases;
             }
             return phase + 1;
         }},
    };
    for (const Path &path : paths) {
        SCOPED_TRACE(path.name);
        FirmwareBoard fresh({}, GetParam());
        AvrBoard &board = fresh.avr();
        ASSERT_EQ(board.error(), "");
        ASSERT_EQ(countLines(fresh.exchange(path.setup, 3)), 3);
        for (int phase = 0; phase < kPhases;)
            phase = path.run(board, phase);
        const std::uint64_t shortest = board.strip().shortestLatch();
        std::printf("      %s, %s: shortest latch %llu cycles (%.2f us)\n", GetParam().name, path.name,
                    static_cast<unsigned long long>(shortest), double(shortest) / effects::kCyclesPerMicro);
        EXPECT_GE(shortest, effects::kLatchCycles);
        EXPECT_EQ(board.overruns(), 0u);
        EXPECT_EQ(board.strip().timingFaults(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sketch, SketchLatch, ::testing::Values(kIdeBuild, kPlainBuild),
                         [](const ::testing::TestParamInfo<SketchBuild> &info) {
                             return std::string(info.param.testName);
                         });

}  // namespace
}  // namespace stripmixer::test
