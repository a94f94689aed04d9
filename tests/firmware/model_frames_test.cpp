// The board model's effect frames are the sketch's, step for step: every effect at delays 0, 20
// and 450 on 1, 16 and 99 LEDs, played by the sketch on the simulated ATmega328P (the IDE's
// build) and by the model on the same timeline, on a board that was free and right behind other
// frames. As each of the sketch's frames ends, the model shows the same LEDs, and just before,
// it still showed the frame before. Simulated time throughout: about half a minute of this
// machine for all of them, one test an effect.

#include "firmware_rig.h"

#include <cstdio>

namespace stripmixer::test {
namespace {

using firmware::AvrBoard;

// How far the model's frame may be from the sketch's, either way: a small part of the shortest
// time between two frames (the latch), and more than the few µs by which the model's timing of
// the sketch's code differs from its cycles.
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

// The effect's frame, and in a burst an answered frame and a frame that writes the strip right
// before it: the sketch is still busy with them when it comes.
std::string effectFrames(int code, bool burst)
{
    return (burst ? "21/100/82/255/" : "") + std::to_string(code) + "/";
}

SketchRun playOnSketch(int code, int count, int delay, bool burst)
{
    SketchRun run;
    FirmwareBoard board;
    AvrBoard &avr = board.avr();
    EXPECT_EQ(avr.error(), "");
    run.setupSent = avr.seconds();
    avr.send(setupFrames(count, delay));
    board.await(5, 1);
    avr.runFor(0.01);
    avr.takeOutput();
    std::vector<SketchFrame> frames;
    std::vector<std::vector<Rgb>> strips = {avr.strip().strip()};
    run.effectSent = avr.seconds();
    avr.send(effectFrames(code, burst));
    const double bound = avr.seconds() + effects::effectSeconds(effects::kindOf(code), delay, count) * 1.5 + 1;
    std::size_t latched = avr.strip().frames();
    // Frames are at least the latch (300 µs) apart, and each is latched 50 µs after its end: one
    // at most a look.
    const std::uint64_t look = effects::kLatchCycles / 2;
    std::string answers;
    while (answers.find("RE") == std::string::npos && avr.seconds() < bound && avr.runUntil(avr.cycle() + look)) {
        answers += avr.takeOutput();
        if (avr.strip().frames() == latched)
            continue;
        latched = avr.strip().frames();
        frames.push_back({double(avr.strip().lastFrameEnd()) / AvrBoard::kFrequency, avr.strip().lastFrame()});
        strips.push_back(avr.strip().strip());
    }
    answers += board.await(0, 1);
    run.answer = answers.substr(std::min(answers.size(), answers.find("RE")));
    // The effect's frames are the last; the setup's come before them.
    const std::size_t steps = std::size_t(effects::steps(effects::kindOf(code), count));
    const std::size_t first = frames.size() - std::min(frames.size(), steps);
    run.frames.assign(frames.begin() + std::ptrdiff_t(first), frames.end());
    run.before = strips[first];
    run.before.resize(std::size_t(count));
    return run;
}

// Plays `code` on the sketch and the model and compares them at each of the sketch's frames;
// gives how many frames were compared.
std::size_t compare(int code, int count, int delay, bool burst)
{
    SCOPED_TRACE(std::to_string(count) + " LEDs at delay " + std::to_string(delay) + (burst ? ", in a burst" : ""));
    const SketchRun sketch = playOnSketch(code, count, delay, burst);
    EXPECT_EQ(sketch.answer, "RE\r\n");
    const int steps = effects::steps(effects::kindOf(code), count);
    EXPECT_EQ(int(sketch.frames.size()), steps) << "one frame a step";

    BoardModel model;
    model.receive(setupFrames(count, delay), sketch.setupSent);
    model.receive(effectFrames(code, burst), sketch.effectSent);
    std::vector<Rgb> shown = sketch.before;
    std::size_t compared = 0;
    for (const SketchFrame &frame : sketch.frames) {
        model.advance(frame.end - kFrameTolerance);
        if (model.stripFrame().leds != shown) {
            ADD_FAILURE() << "before step " << compared << " the model shows " << ::testing::PrintToString(model.stripFrame().leds)
                          << ", the sketch " << ::testing::PrintToString(shown);
            break;
        }
        shown = frame.leds;
        model.advance(frame.end + kFrameTolerance);
        if (model.stripFrame().leds != shown) {
            ADD_FAILURE() << "at step " << compared << " the model shows " << ::testing::PrintToString(model.stripFrame().leds)
                          << ", the sketch " << ::testing::PrintToString(shown);
            break;
        }
        ++compared;
    }
    return compared;
}

TEST_P(ModelFrames, EveryStepShowsTheSketchsFrameAsItEnds)
{
    const int code = GetParam();
    std::size_t compared = 0;
    for (int delay : {0, 20, 450})
        for (int count : {1, 16, 99})
            compared += compare(code, count, delay, false);
    // Right behind other frames: the sketch first answers one and writes the other's frame, and
    // its first step waits for the latch after that frame.
    for (int count : {1, 16, 99})
        compared += compare(code, count, 0, true);
    std::printf("      effect %d: %zu frames compared\n", code, compared);
}

INSTANTIATE_TEST_SUITE_P(Codes, ModelFrames, ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "Effect" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace stripmixer::test
