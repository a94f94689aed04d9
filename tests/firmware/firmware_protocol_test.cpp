// The sketch in simavr answers and lights the strip as the simulated board does: each case runs
// on both, so the two cannot drift apart.

#include "firmware_rig.h"

#include <cstdio>

namespace stripmixer::test {
namespace {

class Firmware : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(board.avr().error(), ""); }
    void TearDown() override
    {
        // Every frame the sketch wrote kept the WS2812B's timing.
        EXPECT_EQ(board.avr().strip().timingFaults(), 0u);
    }

    // Plays `frames` on the model, each after the previous one's answer.
    static std::string modelAnswers(BoardModel &model, const std::vector<std::string> &frames)
    {
        std::string answers;
        double t = model.now();
        for (const std::string &f : frames) {
            model.receive(f, t);
            t += 60;
            answers += model.takeOutput(t, SIZE_MAX);
        }
        return answers;
    }

    FirmwareBoard board;
};

struct AnswerCase {
    const char *name;
    std::vector<std::string> frames;
    std::string answers;
};

const AnswerCase kAnswerCases[] = {
    {"identify", {"90/"}, "AC\r\n"},
    {"length at start", {"91/"}, "NP16\r\n"},
    {"set length", {"92/30/", "91/"}, "NP30\r\nNP30\r\n"},
    {"set length, integer part", {"92/12.7/"}, "NP12\r\n"},
    {"length 0 and 100 refused", {"92/0/", "92/100/", "91/"}, "ER\r\nER\r\nNP16\r\n"},
    {"colour components", {"20/255/", "21/0/", "022/007/"}, "OK\r\nOK\r\nOK\r\n"},
    {"component above 255", {"20/256/"}, "ER\r\n"},
    {"fraction where none is taken", {"20/1.5/"}, "ER\r\n"},
    {"show colour, pixel", {"10/", "11/15/"}, "OK\r\nOK\r\n"},
    {"pixel past the strip", {"11/16/"}, "ER\r\n"},
    {"pixel on a shortened strip", {"92/4/", "11/4/"}, "NP4\r\nER\r\n"},
    {"delay limits", {"80/9999/", "80/10000/"}, "OK\r\nER\r\n"},
    {"brightness has no answer", {"82/100/", "90/"}, "AC\r\n"},
    {"reset", {"50/"}, "RE\r\n"},
    {"an effect ends with RE", {"80/0/", "13/"}, "OK\r\nRE\r\n"},
    {"unknown codes", {"99/", "9/", "256/"}, "ER\r\nER\r\nER\r\n"},
    {"not a number, empty frame", {"9x/", "/", "90/"}, "ER\r\nER\r\nAC\r\n"},
    {"line ends and blanks around a number", {"\r\n90/", " 91 /"}, "AC\r\nNP16\r\n"},
    {"over-long token, then the board reads on", {"12345678901234/", "91/"}, "ER\r\nNP16\r\n"},
};

TEST_F(Firmware, AnswersEachFrameAsTheSimulatedBoardDoes)
{
    for (const AnswerCase &c : kAnswerCases) {
        SCOPED_TRACE(c.name);
        FirmwareBoard fresh;
        std::string answers;
        for (const std::string &f : c.frames)
            answers += fresh.exchange(f, 1, 10);
        EXPECT_EQ(answers, c.answers);
        BoardModel model;
        EXPECT_EQ(modelAnswers(model, c.frames), c.answers);
    }
}

TEST_F(Firmware, TheStripShowsTheColourPixelsBrightnessAndReset)
{
    BoardModel model;
    auto both = [&](const std::vector<std::string> &frames, int lines) {
        for (const std::string &f : frames)
            board.exchange(f, lines);
        modelAnswers(model, frames);
    };
    const Rgb off{};
    EXPECT_EQ(board.leds(99), std::vector<Rgb>(99, off)) << "start-up clears every LED a strip may have";

    both({"20/200/", "21/100/", "22/40/", "10/"}, 1);
    const Rgb dim = {39, 19, 7};  // at the start-up brightness 50
    EXPECT_EQ(board.leds(), std::vector<Rgb>(16, dim));
    EXPECT_EQ(board.leds(), shown(model.leds(), model.brightness()));

    both({"20/0/", "21/0/", "22/255/", "11/3/"}, 1);
    std::vector<Rgb> expected(16, dim);
    expected[3] = {0, 0, 50};
    EXPECT_EQ(board.leds(), expected);
    EXPECT_EQ(board.leds(), shown(model.leds(), model.brightness()));

    both({"82/255/"}, 0);
    expected.assign(16, {200, 100, 40});
    expected[3] = {0, 0, 255};
    EXPECT_EQ(board.leds(), expected);
    EXPECT_EQ(board.leds(), shown(model.leds(), model.brightness()));

    both({"50/"}, 1);
    EXPECT_EQ(board.leds(), std::vector<Rgb>(16, off));
    EXPECT_EQ(board.leds(), shown(model.leds(), model.brightness()));
}

TEST_F(Firmware, AFrameSplitAcrossReadsIsOneFrame)
{
    for (const char *piece : {"2", "0/1", "9", "0/"}) {
        board.avr().send(piece);
        board.avr().runFor(0.005);
    }
    EXPECT_EQ(board.await(1), "OK\r\n");
    EXPECT_EQ(board.exchange("82/255/10/"), "OK\r\n");
    EXPECT_EQ(board.leds(), std::vector<Rgb>(16, Rgb{190, 0, 0}));
}

TEST_F(Firmware, BytesSentDuringAnEffectAreAnsweredAfterItInOrder)
{
    ASSERT_EQ(board.exchange("80/100/"), "OK\r\n");
    board.avr().send("0/");  // Bottom Top Red: 16 steps of 0.1 s
    board.avr().runFor(0.5);
    board.avr().send("91/20/9/90/");
    board.avr().runFor(0.5);
    EXPECT_EQ(board.avr().takeOutput(), "") << "nothing before the effect has ended";

    EXPECT_EQ(board.await(4, 5), "RE\r\nNP16\r\nOK\r\nAC\r\n");
    EXPECT_EQ(board.leds(), shown(std::vector<Rgb>(16, Rgb{255, 0, 0}), 50));
}

TEST_F(Firmware, WhatComesBeyondTheReceiveBufferDuringAnEffectIsLostAsTheModelSays)
{
    struct Flood {
        const char *name;
        std::string bytes;
    };
    std::string numPixels, colours;
    for (int i = 0; i < 30; ++i)
        numPixels += "91/";  // 90 bytes: the loss falls between two frames
    for (int i = 0; i < 12; ++i)
        colours += "20/5/";  // 60 bytes, then a frame the loss cuts and frames after it
    const Flood floods[] = {
        {"whole frames", numPixels},
        {"a frame cut by the loss", colours + "21/220/1/90/"},
        {"a number cut by the loss", colours + "82/199/90/90/"},
    };
    for (const Flood &flood : floods) {
        SCOPED_TRACE(flood.name);
        FirmwareBoard fresh;
        ASSERT_EQ(fresh.exchange("80/100/"), "OK\r\n");
        BoardModel model;
        model.receive("80/100/", 0);
        model.receive("0/", 1);
        model.receive(flood.bytes, 1.1);

        fresh.avr().send("0/");
        fresh.avr().runFor(0.1);
        fresh.avr().send(flood.bytes);
        const std::string modelOutput = model.takeOutput(100, SIZE_MAX);
        const std::string answers = fresh.await(countLines(modelOutput) - 1, 5);
        EXPECT_EQ(answers, modelOutput.substr(4)) << "the model's first answer is the OK to 80/";
        EXPECT_EQ(answers.substr(answers.size() - 4), "ER\r\n") << "the loss is answered once";
        EXPECT_EQ(fresh.avr().overruns(), 0u);
        // Nothing made of bytes from both sides of the loss: no effect 1, green still 0.
        EXPECT_EQ(fresh.exchange("10/"), "OK\r\n") << "and the board reads on";
        model.receive("10/", 200);
        model.advance(300);
        EXPECT_EQ(fresh.leds(), model.stripFrame().leds);
    }
}

// A sender that does not wait for answers, far ahead of the board while it writes a long strip
// and answers (as in: "10/", then at once ten times "20/r/21/g/22/b/10/"): every answer is
// OK or ER, every colour shown is one that was sent, and nothing else is done. How far behind
// the board falls depends on its code's speed, so the plain build takes the stream too.
TEST_F(Firmware, ASenderFarAheadNeverGetsACommandItDidNotSend)
{
    struct Case {
        const SketchBuild &build;
        int count;
    };
    for (const Case &c : {Case{kIdeBuild, 60}, Case{kIdeBuild, 99}, Case{kPlainBuild, 99}}) {
        const int count = c.count;
        SCOPED_TRACE(std::string(c.build.name) + ", strip of " + std::to_string(count));
        FirmwareBoard fresh({}, c.build);
        ASSERT_EQ(fresh.avr().error(), "");
        ASSERT_EQ(fresh.exchange("92/" + std::to_string(count) + "/"), "NP" + std::to_string(count) + "\r\n");
        fresh.exchange("82/255/", 0);
        std::string stream = "10/";
        for (int group = 1; group <= 10; ++group) {
            // Single digits: any number joined from two frames has more.
            const std::string d = std::to_string(group % 10);
            stream += "20/" + d + "/21/" + d + "/22/" + d + "/10/";
        }
        const std::size_t framesBefore = fresh.avr().strip().frames();
        fresh.avr().send(stream);
        fresh.avr().runFor(1.0);
        const std::string answers = fresh.avr().takeOutput();
        EXPECT_EQ(fresh.avr().overruns(), 0u);
        std::size_t oks = 0, ers = 0;
        for (std::size_t at = 0; at < answers.size(); at += 4) {
            const std::string answer = answers.substr(at, 4);
            oks += answer == "OK\r\n";
            ers += answer == "ER\r\n";
            EXPECT_TRUE(answer == "OK\r\n" || answer == "ER\r\n") << answer;
        }
        EXPECT_GE(ers, 1u) << "the ring overflowed";
        EXPECT_GT(oks, 4u);
        EXPECT_GT(fresh.avr().strip().frames(), framesBefore);
        for (const Rgb &led : fresh.leds(count)) {
            EXPECT_LE(led.r, 9);
            EXPECT_LE(led.g, 9);
            EXPECT_LE(led.b, 9);
        }
        EXPECT_EQ(fresh.exchange("91/"), "NP" + std::to_string(count) + "\r\n") << "no effect runs";
        EXPECT_EQ(fresh.avr().strip().timingFaults(), 0u);
    }
}

// Bytes back to back while the strip is written, at 16, 60 and 99 LEDs, on both builds: no low
// inside a frame over 2 µs (a WS2812B takes a long low for a latch), every bit period within
// 1.25 µs ±600 ns, no byte lost at the USART, and every frame right.
class FirmwareBuilds : public ::testing::TestWithParam<SketchBuild> {};

TEST_P(FirmwareBuilds, TheStripTimingKeepsItsMarginWhileBytesArrive)
{
    for (int count : {16, 60, 99}) {
        SCOPED_TRACE("strip of " + std::to_string(count));
        FirmwareBoard fresh({}, GetParam());
        ASSERT_EQ(fresh.avr().error(), "");
        fresh.exchange("92/" + std::to_string(count) + "/");
        // Within the power budget at 99 LEDs too.
        fresh.exchange("20/120/");
        fresh.exchange("21/60/");
        fresh.exchange("22/10/");
        std::string stream;
        for (int i = 0; i < 20; ++i)
            stream += "10/";
        const std::size_t framesBefore = fresh.avr().strip().frames();
        const std::string answers = fresh.exchange(stream, 20, 5);
        std::string expected;
        for (int i = 0; i < 20; ++i)
            expected += "OK\r\n";
        EXPECT_EQ(answers, expected);
        EXPECT_EQ(fresh.avr().strip().frames() - framesBefore, 20u);
        EXPECT_EQ(fresh.avr().overruns(), 0u);
        const auto &strip = fresh.avr().strip();
        const double us = firmware::AvrBoard::kFrequency / 1e6;
        std::printf("      %s, %2d LEDs: longest low in a frame %.3f us, longest bit period %.3f us\n",
                    GetParam().name, count, strip.longestLow() / us, strip.longestPeriod() / us);
        EXPECT_LE(strip.longestLow(), 2 * us);
        EXPECT_LE(strip.longestPeriod(), 1.85 * us);
        EXPECT_EQ(strip.timingFaults(), 0u);
        EXPECT_EQ(fresh.leds(count), shown(std::vector<Rgb>(count, Rgb{120, 60, 10}), 50));
    }
}

INSTANTIATE_TEST_SUITE_P(Sketch, FirmwareBuilds, ::testing::Values(kIdeBuild, kPlainBuild),
                         [](const ::testing::TestParamInfo<SketchBuild> &info) {
                             return std::string(info.param.testName);
                         });

// Frames over and under the power budget, decoded from the data pin, as the model shows them:
// within the budget the colour at the brightness, over it the same frame dimmed evenly.
TEST_F(Firmware, TheStripStaysWithinThePowerBudget)
{
    struct Case {
        const char *name;
        int count;
        std::vector<std::string> frames;
        bool limited;
        const SketchBuild &build = kIdeBuild;
    };
    const Case cases[] = {
        {"16 LEDs white at the window's 150", 16, {"20/255/", "21/255/", "22/255/", "82/150/", "10/"}, true},
        {"99 LEDs white at 255", 99, {"20/255/", "21/255/", "22/255/", "82/255/", "10/"}, true},
        {"99 LEDs, Rainbow Cycle at 255", 99, {"80/0/", "82/255/", "7/"}, true},
        {"16 LEDs orange at 50", 16, {"20/255/", "21/120/", "10/"}, false},
        {"7 LEDs white at 255", 7, {"20/255/", "21/255/", "22/255/", "82/255/", "10/"}, false},
        // The sum and the scale are the compiler's code, and so may differ between builds.
        {"99 LEDs of mixed colours at 255, plain build", 99, {"20/255/", "21/90/", "22/30/", "82/255/", "10/"},
         true, kPlainBuild},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareBoard fresh({}, c.build);
        ASSERT_EQ(fresh.avr().error(), "");
        BoardModel model;
        std::vector<std::string> frames = {"92/" + std::to_string(c.count) + "/"};
        frames.insert(frames.end(), c.frames.begin(), c.frames.end());
        for (const std::string &f : frames)
            fresh.exchange(f, f.rfind("82/", 0) == 0 ? 0 : 1);
        modelAnswers(model, frames);
        const StripFrame frame = model.stripFrame();
        EXPECT_EQ(frame.limited, c.limited);
        const std::vector<Rgb> decoded = fresh.leds(c.count);
        EXPECT_EQ(decoded, frame.leds);
        std::uint32_t wireSum = 0;
        for (const Rgb &led : decoded)
            wireSum += led.r + led.g + led.b;
        // 20 mA per colour at 255, 1 mA an LED.
        EXPECT_LE(c.count + wireSum * 20.0 / 255, power::kUsbBudgetMilliamps);
    }
}

TEST_F(Firmware, TheStripLengthSurvivesAPowerCycle)
{
    ASSERT_EQ(board.exchange("92/30/"), "NP30\r\n");
    board.avr().runFor(0.05);  // EEPROM writes take a few milliseconds

    FirmwareBoard again(board.avr().eeprom());
    EXPECT_EQ(again.exchange("91/"), "NP30\r\n");
    EXPECT_EQ(again.exchange("10/"), "OK\r\n");
    EXPECT_EQ(again.avr().strip().lastFrame().size(), 30u);

    std::vector<std::uint8_t> foreign(firmware::AvrBoard::kEepromSize, 0x00);
    FirmwareBoard other(foreign);
    EXPECT_EQ(other.exchange("91/"), "NP16\r\n") << "an EEPROM written by another sketch";
}

// What the host does when a program opens the port: each restart meets a fresh sketch, whatever
// the last program left it doing, with the strip length it had and the strip dark.
TEST_F(Firmware, ARestartForgetsWhatWasGoingOnButKeepsTheStripLength)
{
    ASSERT_EQ(board.exchange("92/30/"), "NP30\r\n");
    board.exchange("20/255/");
    board.exchange("82/255/", 0);
    board.exchange("10/");
    board.avr().runFor(0.05);  // EEPROM writes take a few milliseconds
    const std::vector<Rgb> dark(30, Rgb{});
    // More than the UART's 64-byte buffer, with no answer but the last frame's.
    std::string burst;
    for (int i = 0; i < 10; ++i)
        burst += "82/255/";

    struct LeftBehind {
        const char *name;
        std::string bytes;
    };
    const LeftBehind cases[] = {
        {"asleep, waiting for a frame", ""},
        {"half a frame", "92/"},
        {"an effect playing", "8/"},
        {"an answer on its way, more frames queued", "91/91/91/"},
        {"more on the line than the UART holds", burst + "91/"},
    };
    for (const LeftBehind &left : cases) {
        SCOPED_TRACE(left.name);
        board.avr().send(left.bytes);
        board.avr().runFor(0.0004);  // the first byte or two are in, the rest still on the line
        board.avr().restart();
        board.avr().runFor(0.05);
        EXPECT_EQ(board.avr().takeOutput(), "") << "nothing from before the restart";
        EXPECT_EQ(board.leds(30), dark);
        EXPECT_EQ(board.exchange("90/"), "AC\r\n");
        EXPECT_EQ(board.exchange(burst + "91/"), "NP30\r\n") << "the line is paced as before";
    }
}

TEST_F(Firmware, ShorteningTheStripSwitchesOffTheLEDsPastItsEnd)
{
    board.exchange("20/255/");
    board.exchange("82/255/");
    board.exchange("10/");
    ASSERT_EQ(board.exchange("92/5/"), "NP5\r\n");
    std::vector<Rgb> expected(16, Rgb{});
    std::fill(expected.begin(), expected.begin() + 5, Rgb{255, 0, 0});
    EXPECT_EQ(board.leds(), expected);
}

// A length change as the strip sees it, on the sketch and on the model: a longer strip gets no
// frame, so its LEDs keep the last frame's bytes, dimmed as they were; a shorter one gets a frame
// of the old length with the LEDs past the new end dark, within the budget for the old length.
// The next frame has the new length.
TEST_F(Firmware, ALengthChangeLeavesTheStripAsTheLastFrameSentIt)
{
    struct Case {
        const char *name;
        int from;
        std::vector<std::string> lit;
        int to;
        std::size_t framesSent;
    };
    const std::vector<std::string> white = {"20/255/", "21/255/", "22/255/", "82/255/", "10/"};
    const Case cases[] = {
        {"longer after white over the budget", 16, white, 60, 0},
        {"longer after a pixel", 16, {"22/255/", "82/255/", "11/3/"}, 99, 0},
        {"shorter after white over the budget", 60, white, 8, 1},
        {"shorter after orange within the budget", 16, {"20/255/", "21/120/", "10/"}, 5, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareBoard fresh;
        BoardModel model;
        std::vector<std::string> frames = {"92/" + std::to_string(c.from) + "/"};
        frames.insert(frames.end(), c.lit.begin(), c.lit.end());
        for (const std::string &f : frames)
            fresh.exchange(f, f.rfind("82/", 0) == 0 ? 0 : 1);
        modelAnswers(model, frames);
        const StripFrame before = model.stripFrame();
        ASSERT_EQ(fresh.leds(c.from), before.leds);

        const std::size_t framesBefore = fresh.avr().strip().frames();
        const std::string change = "92/" + std::to_string(c.to) + "/";
        ASSERT_EQ(fresh.exchange(change), "NP" + std::to_string(c.to) + "\r\n");
        modelAnswers(model, {change});
        EXPECT_EQ(fresh.avr().strip().frames() - framesBefore, c.framesSent);
        if (c.framesSent) {
            EXPECT_EQ(fresh.avr().strip().lastFrame().size(), std::size_t(c.from)) << "a frame of the old length";
        }
        const StripFrame after = model.stripFrame();
        EXPECT_EQ(fresh.leds(c.to), after.leds);
        if (!c.framesSent) {
            EXPECT_EQ(after.limited, before.limited) << "their dimming too";
        }
        if (c.to < c.from && c.lit == white) {
            // Dimmed for the old length, which leaves less room than the new one would.
            const std::uint16_t scale = power::frameScale(c.to * 3 * 255, c.from, 255, power::kUsbBudgetMilliamps);
            ASSERT_LT(scale, power::frameScale(c.to * 3 * 255, c.to, 255, power::kUsbBudgetMilliamps));
            const std::uint8_t level = power::onWire(255, scale);
            EXPECT_EQ(after.leds.front(), (Rgb{level, level, level}));
        }
        if (c.to > c.from) {
            EXPECT_EQ(std::vector<Rgb>(after.leds.begin(), after.leds.begin() + c.from), before.leds)
                << "the lit LEDs keep their bytes";
            EXPECT_EQ(after.leds.back(), Rgb{}) << "and the new ones what the start-up frame left";
        }

        fresh.exchange("82/255/", 0);
        modelAnswers(model, {"82/255/"});
        EXPECT_EQ(fresh.avr().strip().lastFrame().size(), std::size_t(c.to)) << "the next frame has the new length";
        EXPECT_EQ(fresh.leds(c.to), model.stripFrame().leds);
    }
}

}  // namespace
}  // namespace stripmixer::test
