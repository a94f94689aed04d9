// The board model's effect frames are the sketch's, step for step: every effect at delays 0, 20
// and 450 on 1, 16 and 99 LEDs, played by the sketch on the simulated ATmega328P (the IDE's
// build) and by the model on the same timeline. As each of the sketch's frames ends, the model
// shows the same LEDs, and just before, it still showed the frame before. Simulated time
// throughout: about half a minute of this machine for all of them, one test an effect.

#include "firmware_rig.h"

#include <cstdio>

namespace stripmixer::test {
namespace {

using firmware::AvrBoard;

// How far the model's frame may be from the sketch's, either way: a small part of the shortest
// time between two frames (the latch), and more than the sketch's few cycles of jitter.
constexpr double kFrameTolerance = 10e-6;

struct SketchFrame {
    double end;            // when its line fell for the last time, in seconds
    std::vector<Rgb> leds; // as it went out, the brightness and the budget applied
};

class ModelFrames : public ::testing::TestWithParam<int> {};

// The frames the sketch sent for `code`, and when it was sent its setup and its effect frame.
struct SketchRun {
    double setupSent = 0;
    double effectSent = 0;
    std::vector<SketchFrame> frames;
    std::vector<Rgb> before;  // the strip as the effect found it
    std::string answer;
};

std::string setupFrames(int count, int delay)
{
    // Over the budget at 99 LEDs, so the frames are dimmed as the model dims them.
    return "92/" + std::to_string(count) + "/80/" + std::to_string(delay) + "/20/200/21/100/22/40/82/255/";
}

SketchRun playOnSketch(int code, int count, int delay)
{
    SketchRun run;
    FirmwareBoard board;
    AvrBoard &avr = board.avr();
    EXPECT_EQ(avr.error(), "");
    run.setupSent = avr.seconds();
    const std::string setup = setupFrames(count, delay);
    avr.send(setup);
    board.await(5, 1);
    avr.runFor(0.01);
    avr.takeOutput();
    run.before = avr.strip().strip();
    run.before.resize(std::size_t(count));

    run.effectSent = avr.seconds();
    avr.send(std::to_string(code) + "/");
    const int steps = effects::steps(effects::kindOf(code), count);
    const double bound = avr.seconds() + effects::effectSeconds(effects::kindOf(code), delay, count) * 1.5 + 1;
    std::size_t frames = avr.strip().frames();
    // Frames are at least the latch (300 µs) apart, and each is latched 50 µs after its end: one
    // at most a look.
    const std::uint64_t look = effects::kLatchCycles / 2;
    while (int(run.frames.size()) < steps && avr.seconds() < bound && avr.runUntil(avr.cycle() + look)) {
        if (avr.strip().frames() == frames)
            continue;
        frames = avr.strip().frames();
        run.frames.push_back({double(avr.strip().lastFrameEnd()) / AvrBoard::kFrequency, avr.strip().lastFrame()});
    }
    run.answer = board.await(1, 1);
    return run;
}

TEST_P(ModelFrames, EveryStepShowsTheSketchsFrameAsItEnds)
{
    const int code = GetParam();
    const effects::Kind kind = effects::kindOf(code);
    std::size_t compared = 0;
    for (int delay : {0, 20, 450}) {
        for (int count : {1, 16, 99}) {
            SCOPED_TRACE(std::to_string(count) + " LEDs at delay " + std::to_string(delay));
            const SketchRun sketch = playOnSketch(code, count, delay);
            ASSERT_EQ(sketch.answer, "RE\r\n");
            const int steps = effects::steps(kind, count);
            ASSERT_EQ(int(sketch.frames.size()), steps) << "one frame a step";

            BoardModel model;
            model.receive(setupFrames(count, delay), sketch.setupSent);
            model.receive(std::to_string(code) + "/", sketch.effectSent);
            std::vector<Rgb> shown = sketch.before;
            for (int step = 0; step < steps; ++step) {
                const SketchFrame &frame = sketch.frames[std::size_t(step)];
                model.advance(frame.end - kFrameTolerance);
                EXPECT_EQ(model.stripFrame().leds, shown) << "before step " << step;
                shown = frame.leds;
                model.advance(frame.end + kFrameTolerance);
                ASSERT_EQ(model.stripFrame().leds, shown) << "step " << step;
                ++compared;
            }
        }
    }
    std::printf("      effect %d: %zu frames compared\n", code, compared);
}

INSTANTIATE_TEST_SUITE_P(Codes, ModelFrames, ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "Effect" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace stripmixer::test
