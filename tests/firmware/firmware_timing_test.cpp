// The sketch's timing on the simulated ATmega328P against what the rest of StripMixer assumes of
// it, on both builds: each effect lasts what the shared timing table (and so the board model and
// the window's time-out) says, to 1 %, and ends on the model's strip; and every frame a command
// writes is latched within 10 % of the strip's physical floor (30 µs an LED and the latch), over
// the power budget too. Simulated time: the figures do not depend on this machine. The whole
// grid of lengths and delays is played by bench/firmware_timing_bench --grid and
// bench/firmware_latency_bench.

#include "effect_timing.h"
#include "firmware_rig.h"

#include <cmath>

namespace stripmixer::test {
namespace {

struct EffectCase {
    SketchBuild build;
    int code;
};

void PrintTo(const EffectCase &c, std::ostream *os)
{
    *os << c.build.name << ", effect " << c.code;
}

class SketchEffects : public ::testing::TestWithParam<EffectCase> {};

// What the model shows once effect `code` has ended, after the same frames as the sketch got.
StripFrame modelAfter(int code, int count, int delay)
{
    BoardModel model;
    model.receive("92/" + std::to_string(count) + "/80/" + std::to_string(delay) + "/20/200/21/100/22/40/82/255/", 0);
    model.receive(std::to_string(code) + "/", 1);
    model.advance(2 + BoardModel::effectDuration(code, delay, count));
    EXPECT_EQ(model.takeOutput(model.now(), SIZE_MAX), "NP" + std::to_string(count) + "\r\nOK\r\nOK\r\nOK\r\nOK\r\nRE\r\n");
    return model.stripFrame();
}

TEST_P(SketchEffects, LastAsLongAsTheModelSaysAndEndOnItsStrip)
{
    const EffectCase &c = GetParam();
    const EffectTimer timer(c.build.elf);
    ASSERT_TRUE(timer.ready()) << "the sketch records its timing";
    const effects::Kind kind = effects::kindOf(c.code);

    // A tiny effect and one whose drawing sets its pace on every code; then, by turns, the latch
    // setting the pace, a wait just over it, a long strip at once, and the window's slowest speed.
    struct Sample {
        int count;
        int delay;
    };
    const Sample rotating[] = {{8, 1}, {16, 3}, {99, 0}, {33, 450}, {50, 1}};
    const Sample samples[] = {{1, 0}, {24, 0}, rotating[c.code % 5]};
    for (const Sample &s : samples) {
        SCOPED_TRACE(std::to_string(s.count) + " LEDs at delay " + std::to_string(s.delay));
        const EffectRun run = timer.run(c.code, s.count, s.delay);
        ASSERT_EQ(run.answer, "RE\r\n");
        const double sketch = double(run.cycles) / (effects::kCyclesPerMicro * 1e6);
        const double model = BoardModel::effectDuration(c.code, s.delay, s.count);
        EXPECT_NEAR(model, sketch, 0.01 * sketch);
        EXPECT_EQ(run.frames, std::size_t(effects::steps(kind, s.count))) << "one frame a step";

        std::vector<Rgb> latched = run.strip;
        latched.resize(std::size_t(s.count));
        EXPECT_EQ(latched, modelAfter(c.code, s.count, s.delay).leds);
        EXPECT_EQ(run.timingFaults, 0u);

        // The table's bounds hold, so no step went out late.
        EXPECT_LE(run.longestDraw, effects::drawCycles(kind, s.count));
        EXPECT_LE(run.entry, timing::kEntryCycles);
        EXPECT_LE(run.tail, timing::kFrameTailCycles);
    }
}

std::vector<EffectCase> effectCases()
{
    std::vector<EffectCase> cases;
    for (const SketchBuild &build : {kIdeBuild, kPlainBuild})
        for (int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13})
            cases.push_back({build, code});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Codes, SketchEffects, ::testing::ValuesIn(effectCases()),
                         [](const ::testing::TestParamInfo<EffectCase> &info) {
                             return std::string(info.param.build.testName) + "Effect"
                                    + std::to_string(info.param.code);
                         });

// From the end of the last stop bit of a frame to the end of the latch after the frame it makes,
// on a board long idle, against 30 µs an LED and the latch.
class SketchLatency : public ::testing::TestWithParam<SketchBuild> {};

TEST_P(SketchLatency, EveryFrameIsLatchedWithinTenPercentOfTheFloor)
{
    struct Colour {
        const char *name;
        std::string frames;
    };
    // White at 255 is over the budget from 8 LEDs on.
    const Colour colours[] = {{"orange at 50", "20/255/21/120/"}, {"white at 255", "20/255/21/255/22/255/82/255/"}};
    for (const Colour &colour : colours) {
        for (int count : {1, 2, 8, 9, 16, 60, 99}) {
            FirmwareBoard board({}, GetParam());
            ASSERT_EQ(board.avr().error(), "");
            board.exchange("92/" + std::to_string(count) + "/");
            board.avr().send(colour.frames);
            board.avr().runFor(0.02);
            const std::string pixel = "11/" + std::to_string(count - 1) + "/";
            std::vector<std::pair<std::string, int>> frames = {
                {"10/", count}, {pixel, count}, {"82/255/", count}, {"50/", count}, {"10/", count}};
            if (count > 1)
                frames.push_back({"92/" + std::to_string(count - 1) + "/", count});
            for (const auto &[frame, length] : frames) {
                SCOPED_TRACE(std::string(colour.name) + ", " + std::to_string(count) + " LEDs, " + frame);
                board.avr().runFor(0.02);
                board.avr().takeOutput();
                const std::size_t before = board.avr().strip().frames();
                board.avr().send(frame);
                board.avr().runFor(0.01);
                ASSERT_EQ(board.avr().strip().frames(), before + 1);
                ASSERT_EQ(board.avr().strip().lastFrame().size(), std::size_t(length));
                const double micros = double(board.avr().strip().lastFrameEnd() + effects::kLatchCycles
                                             - board.avr().lastStopBitEnd())
                                      / effects::kCyclesPerMicro;
                EXPECT_LE(micros, 1.10 * (length * 30.0 + effects::kLatchMicros));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sketch, SketchLatency, ::testing::Values(kIdeBuild, kPlainBuild),
                         [](const ::testing::TestParamInfo<SketchBuild> &info) {
                             return std::string(info.param.testName);
                         });

}  // namespace
}  // namespace stripmixer::test
