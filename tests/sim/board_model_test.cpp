#include "board_model.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace stripmixer {

// Readable failure messages for colours.
void PrintTo(const Rgb &c, std::ostream *os)
{
    *os << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ')';
}

namespace {

// How the frames of a case reach the board.
enum class Delivery { OneWritePerFrame, ByteByByte, AllInOneWrite };

std::string deliveryName(Delivery delivery)
{
    switch (delivery) {
    case Delivery::OneWritePerFrame:
        return "whole";
    case Delivery::ByteByByte:
        return "byte by byte";
    case Delivery::AllInOneWrite:
        return "one write";
    }
    return "";
}

struct FrameCase {
    const char *name;
    std::vector<std::string> frames;
    std::string answers;  // everything the board sends, in order
    Rgb color = {};
    int brightness = BoardModel::kInitialBrightness;
    int delay = BoardModel::kInitialDelay;
    int numPixels = 16;
    std::vector<std::string> framesSeen = {};  // when not simply `frames`
};

const FrameCase kFrameCases[] = {
    {"identify", {"90/"}, "AC\r\n"},
    {"length", {"91/"}, "NP16\r\n"},
    {"set length, integer part", {"92/12.5/", "91/"}, "NP12\r\nNP12\r\n", {}, 50, 50, 12},
    {"set length to the limits", {"92/1/", "92/99/"}, "NP1\r\nNP99\r\n", {}, 50, 50, 99},
    {"colour components", {"20/10/", "21/20/", "22/30/"}, "OK\r\nOK\r\nOK\r\n", {10, 20, 30}},
    {"leading zeros", {"020/007/"}, "OK\r\n", {7, 0, 0}},
    {"delay", {"80/450/"}, "OK\r\n", {}, 50, 450},
    {"brightness has no answer", {"82/150/", "90/"}, "AC\r\n", {}, 150},
    {"reset", {"50/"}, "RE\r\n"},
    {"unknown code", {"99/", "9/"}, "ER\r\nER\r\n"},
    {"not a number", {"abc/", "90/"}, "ER\r\nAC\r\n"},
    {"empty frame", {"/", "91/"}, "ER\r\nNP16\r\n"},
    {"negative argument", {"20/-5/"}, "ER\r\n"},
    {"fraction where none is taken", {"20/1.5/"}, "ER\r\n"},
    {"argument not a number keeps the colour", {"20/9/", "20/x/"}, "OK\r\nER\r\n", {9, 0, 0}},
    {"component above 255", {"21/256/"}, "ER\r\n"},
    {"brightness above 255", {"82/300/"}, "ER\r\n"},
    {"length 0 and 100 refused", {"92/0/", "92/100/", "91/"}, "ER\r\nER\r\nNP16\r\n"},
    {"pixel past the strip", {"11/16/"}, "ER\r\n"},
    {"pixel on a shortened strip", {"92/4/", "11/4/"}, "NP4\r\nER\r\n", {}, 50, 50, 4},
    {"line ends between frames are skipped", {"90/", "\r\n91/"}, "AC\r\nNP16\r\n"},
    {"over-long token, then the board reads on",
     {"12345678901234/", "91/"},
     "ER\r\nNP16\r\n",
     {}, 50, 50, 16,
     {"12345678901...", "91/"}},
};

class FrameStreams : public ::testing::TestWithParam<std::tuple<FrameCase, Delivery>> {};

TEST_P(FrameStreams, AnswersAndState)
{
    const auto &[c, delivery] = GetParam();
    BoardModel board;
    double t = 0;
    std::vector<std::string> writes;
    if (delivery == Delivery::OneWritePerFrame) {
        writes = c.frames;
    } else if (delivery == Delivery::ByteByByte) {
        for (const auto &frame : c.frames)
            for (char byte : frame)
                writes.emplace_back(1, byte);
    } else {
        writes.emplace_back();
        for (const auto &frame : c.frames)
            writes.back() += frame;
    }
    std::string answers;
    for (const auto &bytes : writes) {
        board.receive(bytes, t);
        t += 0.0001;
        answers += board.takeOutput(t, 1000);
    }
    answers += board.takeOutput(t + 1.0, 1000);

    EXPECT_EQ(answers, c.answers);
    EXPECT_EQ(board.color(), c.color);
    EXPECT_EQ(board.brightness(), c.brightness);
    EXPECT_EQ(board.delay(), c.delay);
    EXPECT_EQ(board.numPixels(), c.numPixels);
    EXPECT_EQ(board.leds().size(), static_cast<std::size_t>(c.numPixels));
    EXPECT_EQ(board.frames(), c.framesSeen.empty() ? c.frames : c.framesSeen);
    EXPECT_FALSE(board.nextOutputTime());
}

INSTANTIATE_TEST_SUITE_P(
    Table, FrameStreams,
    ::testing::Combine(::testing::ValuesIn(kFrameCases),
                       ::testing::Values(Delivery::OneWritePerFrame, Delivery::ByteByByte,
                                         Delivery::AllInOneWrite)),
    [](const auto &info) {
        std::string name = std::string(std::get<0>(info.param).name) + " "
                           + deliveryName(std::get<1>(info.param));
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(BoardModel, SignatureIsChosenAtStart)
{
    for (const std::string signature : {"AC", "ET", "TM1638", "AT", "AL"}) {
        BoardModel board({.signature = signature});
        board.receive("90/", 0);
        EXPECT_EQ(board.takeOutput(1, 100), signature + "\r\n");
    }
    BoardModel silent({.silent = true});
    silent.receive("90/91/", 0);
    EXPECT_EQ(silent.takeOutput(1, 100), "NP16\r\n");
}

TEST(BoardModel, BrightnessAnsweredOnlyWhenAsked)
{
    BoardModel board({.answerBrightness = true});
    board.receive("82/7/", 0);
    EXPECT_EQ(board.takeOutput(1, 100), "OK\r\n");
    EXPECT_EQ(board.brightness(), 7);
}

TEST(BoardModel, AnswersComeWithinOneShortRead)
{
    // The program reads once, at once, after "90/": the answer must be there within 20 ms
    // but not in the same instant.
    BoardModel board;
    board.receive("90/", 5.0);
    EXPECT_EQ(board.takeOutput(5.0, 100), "");
    ASSERT_TRUE(board.nextOutputTime());
    EXPECT_GT(*board.nextOutputTime(), 5.0);
    EXPECT_LT(*board.nextOutputTime(), 5.005);
    EXPECT_EQ(board.takeOutput(5.020, 100), "AC\r\n");
}

TEST(BoardModel, TakeOutputHonoursItsLimit)
{
    BoardModel board;
    board.receive("91/91/91/91/", 0);
    EXPECT_EQ(board.takeOutput(1, 20), "NP16\r\nNP16\r\nNP16\r\nNP");
    EXPECT_EQ(board.takeOutput(1, 20), "16\r\n");
}

TEST(BoardModel, ShowColorAndPixels)
{
    BoardModel board;
    board.receive("20/255/21/128/10/", 0);
    board.advance(1);
    EXPECT_EQ(board.leds(), std::vector<Rgb>(16, Rgb{255, 128, 0}));

    board.receive("50/22/9/20/0/21/0/11/0/11/15/", 2);
    board.advance(3);
    std::vector<Rgb> expected(16);
    expected[0] = expected[15] = {0, 0, 9};
    EXPECT_EQ(board.leds(), expected);
}

TEST(BoardModel, ResetClearsTheStripAndAnswersRe)
{
    BoardModel board;
    board.receive("20/40/10/", 0);
    board.receive("0/", 0.01);  // leaves the strip red
    board.takeOutput(60, 100);
    ASSERT_NE(board.leds(), std::vector<Rgb>(16));

    board.receive("50/", 61);
    EXPECT_EQ(board.takeOutput(61.01, 100), "RE\r\n");
    EXPECT_EQ(board.leds(), std::vector<Rgb>(16));
    EXPECT_EQ(board.color(), (Rgb{40, 0, 0})) << "a reset leaves the colour alone";
}

TEST(BoardModel, LongerStripComesUpDark)
{
    BoardModel board;
    board.receive("20/1/10/92/20/", 0);
    board.advance(1);
    ASSERT_EQ(board.numPixels(), 20);
    EXPECT_EQ(board.leds()[15], (Rgb{1, 0, 0}));
    EXPECT_EQ(board.leds()[16], Rgb{});
    EXPECT_EQ(board.leds()[19], Rgb{});
}

// Every effect: "RE" comes after the effect's duration, not before, and the duration is a
// few seconds at the window's start-up speed.
class Effects : public ::testing::TestWithParam<int> {};

TEST_P(Effects, AnswerComesAfterTheEffect)
{
    const int code = GetParam();
    BoardModel board;
    board.receive("80/450/20/1/21/2/22/3/", 0);
    board.takeOutput(1, 100);

    const double duration = BoardModel::effectDuration(code, 450, 16);
    EXPECT_GE(duration, 1.0);
    EXPECT_LE(duration, 10.0);

    const double start = 10;
    board.receive(std::to_string(code) + "/", start);
    board.advance(start + 0.001);
    EXPECT_TRUE(board.effectRunning());
    ASSERT_TRUE(board.nextOutputTime());
    EXPECT_GE(*board.nextOutputTime(), start + duration);
    EXPECT_LT(*board.nextOutputTime(), start + duration + 0.005);

    EXPECT_EQ(board.takeOutput(start + duration - 0.001, 100), "");
    EXPECT_TRUE(board.effectRunning());
    EXPECT_EQ(board.takeOutput(start + duration + 0.005, 100), "RE\r\n");
    EXPECT_FALSE(board.effectRunning());
    EXPECT_EQ(board.delay(), 450);
}

INSTANTIATE_TEST_SUITE_P(AllCodes, Effects, ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13));

TEST(BoardModel, EffectLengthFollowsDelayAndStripButStaysBounded)
{
    for (int code : {0, 3, 6, 7, 8}) {
        SCOPED_TRACE(code);
        const double base = BoardModel::effectDuration(code, 450, 16);
        EXPECT_LT(BoardModel::effectDuration(code, 100, 16), base);
        EXPECT_GT(BoardModel::effectDuration(code, 450, 40), base);
        EXPECT_GT(BoardModel::effectDuration(code, 0, 16), 0.0) << "even at delay 0 it takes time";
        EXPECT_LT(BoardModel::effectDuration(code, 500, 99), 60.0);
    }
}

TEST(BoardModel, TimeScaleShortensEffects)
{
    BoardModel board({.timeScale = 0.01});
    board.receive("80/450/", 0);
    board.receive("6/", 1);
    const double duration = BoardModel::effectDuration(6, 450, 16) * 0.01;
    EXPECT_EQ(board.takeOutput(1 + duration - 0.001, 100), "OK\r\n");
    EXPECT_EQ(board.takeOutput(1 + duration + 0.005, 100), "RE\r\n");
}

// An effect's first step shows as soon as the sketch has drawn it on a board that was free, but
// right behind a frame that wrote the strip it waits for the latch after that frame; either way
// the step lights the first LED. (tests/firmware compares every step with the sketch itself.)
TEST(BoardModel, AnEffectsFirstStepWaitsForTheLatchAfterTheFrameBefore)
{
    const double byte = BoardModel::kByteTime;
    struct Case {
        const char *name;
        std::string before;  // sent at once with "0/"
        double firstStep;    // when step 0 has gone out, after the end of "0/"
    };
    const Case cases[] = {
        // Reading the frame and drawing one LED by the sketch's table, then 30 µs of frame.
        {"a free board", "",
         (timing::kEffectOverheadCycles + effects::drawCycles(effects::BottomTop, 1) + effects::kFrameCyclesPerLed)
             / 16e6},
        // "82/255/" wrote one LED 19 µs after its slash, and 300 µs of latch follow it.
        {"right behind a brightness frame", "82/255/", 19e-6 + 30e-6 + 300e-6 + 30e-6 - 2 * byte},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoardModel board({.numPixels = 1});
        board.receive("80/0/82/255/", 0);
        board.receive(c.before + "0/", 1);
        const double sent = 1 + double(c.before.size() + 2) * byte;
        board.advance(sent + c.firstStep - 2e-6);
        EXPECT_EQ(board.stripFrame().leds, std::vector<Rgb>{Rgb{}});
        board.advance(sent + c.firstStep + 2e-6);
        EXPECT_EQ(board.stripFrame().leds, (std::vector<Rgb>{{255, 0, 0}}));
    }
}

TEST(BoardModel, BottomTopFillsFromTheFirstLedOverWhatIsThere)
{
    BoardModel board;
    board.receive("22/200/10/80/100/", 0);
    board.receive("1/", 1);
    const double duration = BoardModel::effectDuration(1, 100, 16);

    board.advance(1 + duration * 0.5);
    const auto &leds = board.leds();
    const Rgb green{0, 255, 0}, blue{0, 0, 200};
    EXPECT_EQ(leds.front(), green);
    EXPECT_EQ(leds.back(), blue) << "the fill does not clear the strip first";
    // One lit run from the start, the rest untouched.
    std::size_t lit = 0;
    while (lit < leds.size() && leds[lit] == green)
        ++lit;
    EXPECT_GT(lit, 4u);
    EXPECT_LT(lit, 12u);
    for (std::size_t i = lit; i < leds.size(); ++i)
        EXPECT_EQ(leds[i], blue) << i;

    board.advance(1 + duration + 0.01);
    EXPECT_EQ(board.leds(), std::vector<Rgb>(16, green));
}

TEST(BoardModel, EffectsUseTheCurrentColourAndMove)
{
    BoardModel board;
    board.receive("20/9/21/8/22/7/80/300/", 0);
    board.receive("12/", 1);
    board.takeOutput(30, 100);
    EXPECT_EQ(board.leds(), std::vector<Rgb>(16, Rgb{9, 8, 7}));

    // TheaterChase lights every third LED and moves on.
    board.receive("4/", 31);
    board.advance(31.05);
    const auto first = board.leds();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(first[i], (i % 3 == 0 ? Rgb{255, 0, 0} : Rgb{})) << i;
    board.advance(31.05 + BoardModel::effectDuration(4, 300, 16) / 20);  // a step on
    EXPECT_NE(board.leds(), first);
    board.takeOutput(60, 100);

    // The rainbows show changing hues.
    board.receive("7/", 61);
    board.advance(61.01);
    const auto rainbow = board.leds();
    EXPECT_NE(rainbow[0], rainbow[8]);
    board.advance(61.01 + BoardModel::effectDuration(7, 300, 16) / 3);
    EXPECT_NE(board.leds(), rainbow);
}

TEST(BoardModel, FramesDuringAnEffectWaitForIt)
{
    // The sketch plays an effect to the end before it reads on.
    BoardModel board;
    board.receive("3/", 0);
    board.receive("91/20/5/", 0.1);
    const double end = BoardModel::effectDuration(3, 50, 16);
    board.advance(end - 0.01);
    EXPECT_EQ(board.color(), Rgb{});
    EXPECT_EQ(board.takeOutput(end + 0.05, 100), "RE\r\nNP16\r\nOK\r\n");
    EXPECT_EQ(board.color(), (Rgb{5, 0, 0}));
}

TEST(BoardModel, ReceiveBufferOverflowDuringAnEffectLosesBytes)
{
    BoardModel board;
    board.receive("80/400/", 0);
    board.receive("6/", 1);
    std::string flood;
    for (int i = 0; i < 30; ++i)
        flood += "91/";  // 90 bytes while the sketch is busy
    board.receive(flood, 1.5);
    EXPECT_EQ(board.droppedBytes(), 90u - BoardModel::kReceiveBufferSize);
    std::string expected = "OK\r\nRE\r\n";
    for (std::size_t i = 0; i < BoardModel::kReceiveBufferSize / 3; ++i)
        expected += "NP16\r\n";
    EXPECT_EQ(board.takeOutput(100, 10000), expected + "ER\r\n") << "one ER for the nine frames lost";
    EXPECT_FALSE(board.nextOutputTime());
}

// A sender far ahead of the board: what fits is done, the frame cut by the full buffer and every
// frame after it up to the next one that fits go whole, answered by one "ER" where they went,
// and nothing is made of bytes from both sides of a loss.
TEST(BoardModel, AFrameCutByAFullBufferIsDroppedWholeAndAnsweredOnce)
{
    struct Case {
        const char *name;
        std::string flood;          // sent while Theater Chase plays
        std::string answers;        // after the effect's RE
        Rgb color;
        int brightness;
    };
    // 63 bytes fit: 12 frames "20/5/" (60 bytes), then "21/" of the 13th.
    std::string colours;
    for (int i = 0; i < 12; ++i)
        colours += "20/5/";
    const std::string twelveOks = [] {
        std::string oks;
        for (int i = 0; i < 12; ++i)
            oks += "OK\r\n";
        return oks;
    }();
    const Case cases[] = {
        {"the cut frame's first half is not joined to the next frame's number",
         colours + "21/220/" + "1/", twelveOks + "ER\r\n", {5, 0, 0}, BoardModel::kInitialBrightness},
        // "82/" 1 "/" lost: without frame boundaries "82/" + "9" would read 82/9...
        {"a cut frame with a number, more lost frames after it", colours + "82/199/" + "90/90/",
         twelveOks + "ER\r\n", {5, 0, 0}, BoardModel::kInitialBrightness},
        {"the loss falls on a frame boundary", colours + "22/" + "6/", twelveOks + "ER\r\n", {5, 0, 0},
         BoardModel::kInitialBrightness},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoardModel board;
        board.receive("80/400/", 0);
        board.takeOutput(1, 100);
        board.receive("3/", 1);
        board.receive(c.flood, 1.1);
        EXPECT_EQ(board.takeOutput(1000, 10000), "RE\r\n" + c.answers);
        EXPECT_EQ(board.color(), c.color);
        EXPECT_EQ(board.brightness(), c.brightness);
        EXPECT_FALSE(board.effectRunning());
        // Once the buffer has room, frames are whole again.
        board.receive("21/7/", 1001);
        EXPECT_EQ(board.takeOutput(1002, 100), "OK\r\n");
        EXPECT_EQ(board.color().g, 7);
    }
}

// The receiver's frame ends are the reader's: a frame ends where the reader has answered or
// acted on it, for any bytes.
TEST(BoardModel, FrameEndsFollowTheReader)
{
    const std::string streams[] = {
        "90/20/5/91/",  "20/x/91/",         " 21 / 3 /",     "2 0/1/",      "99/9/",
        "12345678901/91/", "20/12345678901/91/", "/", "20//", "92/1.5/", "80/\r\n9/", "8/",
        "011/3/",       "020/256/",         "00000000020/7/",
    };
    for (const std::string &stream : streams) {
        SCOPED_TRACE(stream);
        frames::FrameEnds ends{};
        std::vector<std::size_t> byTracker;
        for (std::size_t i = 0; i < stream.size(); ++i) {
            if (ends.take(stream[i]))
                byTracker.push_back(i);
        }
        BoardModel board({.answerBrightness = true});
        std::vector<std::size_t> byReader;
        std::size_t recorded = 0;
        for (std::size_t i = 0; i < stream.size(); ++i) {
            board.receive(std::string_view(&stream[i], 1), 100.0 * double(i));
            board.advance(100.0 * double(i) + 99);
            std::size_t hostEntries = 0;
            for (const TranscriptEntry &entry : board.transcript())
                hostEntries += entry.fromHost ? 1 : 0;
            // An over-long token is answered at once but its frame ends at its slash.
            if (hostEntries > recorded && stream[i] == '/')
                byReader.push_back(i);
            else if (hostEntries > recorded)
                byReader.push_back(stream.find('/', i));
            recorded = hostEntries;
        }
        EXPECT_EQ(byTracker, byReader);
    }
}

TEST(BoardModel, TheStripIsDimmedEvenlyToStayWithinThePowerBudget)
{
    struct Case {
        const char *name;
        int numPixels;
        std::string frames;
        int budget;
        bool limited;
    };
    const Case cases[] = {
        {"16 LEDs white at 150: 582 mA asked", 16, "20/255/21/255/22/255/82/150/10/", 450, true},
        {"99 LEDs white at 255: about 6 A asked", 99, "20/255/21/255/22/255/82/255/10/", 450, true},
        {"16 LEDs orange at 50: well within", 16, "20/255/21/120/22/0/10/", 450, false},
        {"7 LEDs white at 255 fit 450 mA", 7, "20/255/21/255/22/255/82/255/10/", 450, false},
        {"an external 5 A supply", 60, "20/255/21/255/22/255/82/255/10/", 4000, false},
        {"a budget below the LEDs' idle current", 16, "20/255/82/255/10/", 10, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoardModel board({.numPixels = c.numPixels, .budgetMilliamps = c.budget});
        board.receive(c.frames, 0);
        board.advance(10);
        const StripFrame frame = board.stripFrame();
        ASSERT_EQ(frame.leds.size(), static_cast<std::size_t>(c.numPixels));
        EXPECT_EQ(frame.limited, c.limited);
        EXPECT_LE(frame.milliamps, std::max(c.budget, c.numPixels)) << "idle LEDs draw their 1 mA";
        const Rgb first = frame.leds.front();
        for (const Rgb &led : frame.leds)
            EXPECT_EQ(led, first) << "evenly: every LED alike";
        const Rgb colour = board.color();
        const int scale = board.brightness() + 1;
        if (!c.limited) {
            EXPECT_EQ(first, (Rgb{power::onWire(colour.r, scale), power::onWire(colour.g, scale),
                                  power::onWire(colour.b, scale)}));
        } else {
            // Dimmed as a whole: the components keep their order, and the frame uses the budget.
            EXPECT_LE(first.r, power::onWire(colour.r, scale));
            EXPECT_GE(first.r, first.g);
            if (c.budget > c.numPixels) {
                EXPECT_GE(frame.milliamps, c.budget * 9 / 10) << "no dimmer than it must be";
            }
        }
    }
}

TEST(BoardModel, TranscriptHoldsFramesAndAnswersInTimeOrder)
{
    BoardModel board;
    board.receive("90/8", 1.0);
    board.receive("2/99/", 1.5);
    board.receive("91/", 2.0);
    board.receive("50/", 2.0);
    board.advance(3);

    const auto &t = board.transcript();
    const std::vector<std::pair<bool, std::string>> expected = {
        {true, "90/"}, {false, "AC"}, {true, "82/99/"}, {true, "91/"},
        {true, "50/"}, {false, "NP16"}, {false, "RE"}};
    ASSERT_EQ(t.size(), expected.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].fromHost, expected[i].first) << i;
        EXPECT_EQ(t[i].text, expected[i].second) << i;
        if (i > 0) {
            EXPECT_GE(t[i].time, t[i - 1].time) << i;
        }
    }
    // A frame counts from its last byte, each byte taking its time on the wire.
    EXPECT_DOUBLE_EQ(t[0].time, 1.0 + 3 * BoardModel::kByteTime);
    EXPECT_DOUBLE_EQ(t[2].time, 1.5 + 5 * BoardModel::kByteTime);
}

TEST(BoardModel, TranscriptShowsAnswersOnlyOnceSent)
{
    BoardModel board;
    board.receive("0/", 0);
    board.advance(0.5);
    ASSERT_EQ(board.transcript().size(), 1u);
    board.advance(2);
    EXPECT_EQ(board.transcript().back().text, "RE");
}

TEST(BoardModel, TimeNeverRunsBackwards)
{
    BoardModel board;
    board.receive("90/", 5);
    board.receive("91/", 1);  // a caller's clock glitch must not reorder the answers
    EXPECT_EQ(board.takeOutput(6, 100), "AC\r\nNP16\r\n");
    EXPECT_EQ(board.transcript()[1].text, "91/");
    EXPECT_GT(board.transcript()[1].time, board.transcript()[0].time);
}

// Thirty colour frames written at once reach the sketch at the wire's pace, which it keeps up
// with: every one is answered. Counted at once they would overflow its 64-byte buffer.
TEST(BoardModel, ABurstArrivesAtTheWiresPaceAndIsAnsweredWhole)
{
    BoardModel board;
    std::string burst;
    for (int i = 0; i < 30; ++i)
        burst += "20/255/";
    board.receive(burst, 0);
    std::string answers;
    for (int i = 0; i < 30; ++i)
        answers += "OK\r\n";
    EXPECT_EQ(board.takeOutput(1.0, 10000), answers);
    EXPECT_EQ(board.droppedBytes(), 0u);
    EXPECT_EQ(board.frames().size(), 30u);
    // The last frame is read no sooner than its bytes could have come down the line.
    double lastFrame = 0;
    for (const TranscriptEntry &entry : board.transcript())
        if (entry.fromHost)
            lastFrame = entry.time;
    EXPECT_GE(lastFrame, burst.size() * BoardModel::kByteTime - 1e-9);
}

// After a length change the strip shows the frames the sketch sent: a longer strip gets none, so
// the lit LEDs keep their bytes and their dimming; a shorter one gets a frame of the old length,
// within the budget for that length; the next frame has the new length.
TEST(BoardModel, ALengthChangeKeepsTheFrameAsSent)
{
    const auto level = [](int lit, int length) {
        return power::onWire(255, power::frameScale(std::uint32_t(lit) * 3 * 255, std::uint16_t(length), 255,
                                                    power::kUsbBudgetMilliamps));
    };
    BoardModel board;
    board.receive("20/255/21/255/22/255/82/255/10/", 0);
    board.advance(1);
    const StripFrame lit = board.stripFrame();
    ASSERT_TRUE(lit.limited);
    ASSERT_EQ(lit.leds, std::vector<Rgb>(16, Rgb{level(16, 16), level(16, 16), level(16, 16)}));

    board.receive("92/60/", 2);
    board.advance(3);
    const StripFrame longer = board.stripFrame();
    ASSERT_EQ(longer.leds.size(), 60u);
    EXPECT_EQ(std::vector<Rgb>(longer.leds.begin(), longer.leds.begin() + 16), lit.leds);
    EXPECT_EQ(std::vector<Rgb>(longer.leds.begin() + 16, longer.leds.end()), std::vector<Rgb>(44, Rgb{}));
    EXPECT_TRUE(longer.limited);
    EXPECT_EQ(longer.milliamps, lit.milliamps + 44) << "the new LEDs add their idle current";
    EXPECT_NE(level(16, 16), level(16, 60)) << "a frame for 60 LEDs would have been dimmer";

    board.receive("92/8/", 4);
    board.advance(5);
    const std::uint8_t oldLength = level(8, 60);
    EXPECT_EQ(board.stripFrame().leds, std::vector<Rgb>(8, Rgb{oldLength, oldLength, oldLength}));
    EXPECT_EQ(board.latchedLeds()[20], Rgb{}) << "the LEDs past the new end went dark";

    board.receive("82/255/", 6);
    board.advance(7);
    const std::uint8_t newLength = level(8, 8);
    EXPECT_NE(newLength, oldLength);
    EXPECT_EQ(board.stripFrame().leds, std::vector<Rgb>(8, Rgb{newLength, newLength, newLength}));
}

// What one client leaves behind never reaches the next: the sketch restarts as a Nano does.
TEST(BoardModel, RestartForgetsHalfFramesEffectsAndUnsentAnswers)
{
    const std::string spoilers[] = {"9", "92/", "0/", "92/5/20/9/82/7/", "91/91/91/"};
    for (const std::string &spoiler : spoilers) {
        BoardModel board;
        board.receive(spoiler, 0);
        board.advance(0.0001);
        board.restart();
        EXPECT_FALSE(board.nextOutputTime()) << spoiler;
        EXPECT_FALSE(board.effectRunning()) << spoiler;
        board.receive("90/91/", 0.001);
        EXPECT_EQ(board.takeOutput(0.1, 100), "AC\r\nNP16\r\n") << spoiler;
        EXPECT_EQ(board.color(), Rgb{}) << spoiler;
        EXPECT_EQ(board.brightness(), BoardModel::kInitialBrightness) << spoiler;
        EXPECT_EQ(board.frames().back(), "91/") << spoiler;  // the history stays
    }

    // A length the sketch had taken survives, as it does in the Nano's EEPROM.
    BoardModel board;
    board.receive("92/5/", 0);
    board.advance(0.1);
    board.restart();
    board.receive("91/", 0.2);
    EXPECT_EQ(board.takeOutput(0.3, 100), "NP5\r\n");
    EXPECT_EQ(board.leds().size(), 5u);
}

// A board that serves for ever keeps only the latest of its history.
TEST(BoardModel, HistoryIsBounded)
{
    BoardOptions options;
    options.historyLimit = 50;
    BoardModel board(options);
    for (int i = 0; i < 1000; ++i) {
        board.receive("20/" + std::to_string(i % 256) + "/", i * 0.01);
        board.takeOutput(i * 0.01 + 0.005, 100);
    }
    EXPECT_EQ(board.transcriptCount(), 2000u);
    EXPECT_EQ(board.transcript().size(), 50u);
    EXPECT_EQ(board.frames().size(), 50u);
    EXPECT_EQ(board.frames().back(), "20/231/");
    EXPECT_EQ(board.transcript().back().text, "OK");
}

}  // namespace
}  // namespace stripmixer
