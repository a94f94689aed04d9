// The data-line decoder reads what a WS2812B would, and tells timing it would not accept.

#include "firmware_rig.h"
#include "ws2812_decoder.h"

namespace stripmixer::test {
namespace {

using firmware::Ws2812Decoder;

// Drives a decoder at 16 MHz with bits of chosen high and low widths (cycles).
struct Line {
    Ws2812Decoder decoder{16'000'000};
    std::uint64_t now = 1000;

    void bit(bool one, int zeroHigh = 6, int oneHigh = 13)
    {
        const int high = one ? oneHigh : zeroHigh;
        decoder.edge(true, now);
        decoder.edge(false, now + high);
        now += 20;
    }
    void led(Rgb c, int zeroHigh = 6, int oneHigh = 13)
    {
        const std::uint32_t bits = (std::uint32_t(c.g) << 16) | (std::uint32_t(c.r) << 8) | c.b;
        for (int i = 23; i >= 0; --i)
            bit((bits >> i) & 1, zeroHigh, oneHigh);
    }
    void low(double seconds)
    {
        now += static_cast<std::uint64_t>(seconds * 16e6);
        decoder.settle(now);
    }
};

TEST(Ws2812Decoder, ReadsGreenRedBlueMostSignificantBitFirstAndLatchesOnALongLow)
{
    Line line;
    line.led({0x12, 0x34, 0x56});
    line.led({255, 0, 128});
    line.low(20e-6);
    EXPECT_EQ(line.decoder.frames(), 0u) << "20 us low is no latch yet";
    line.low(40e-6);
    ASSERT_EQ(line.decoder.frames(), 1u);
    EXPECT_EQ(line.decoder.strip(), (std::vector<Rgb>{{0x12, 0x34, 0x56}, {255, 0, 128}}));
    EXPECT_EQ(line.decoder.timingFaults(), 0u);

    // A shorter frame sets the first LEDs; the others keep their colour, as on a strip.
    line.led({1, 2, 3});
    line.low(100e-6);
    EXPECT_EQ(line.decoder.strip(), (std::vector<Rgb>{{1, 2, 3}, {255, 0, 128}}));
    EXPECT_EQ(line.decoder.lastFrame(), (std::vector<Rgb>{{1, 2, 3}}));
}

TEST(Ws2812Decoder, TheLatchIsTheLowFromOneFrameToTheNext)
{
    Line line;
    line.led({0, 0, 0});
    line.low(400e-6);
    EXPECT_EQ(line.decoder.shortestLatch(), UINT64_MAX) << "no frame has followed another yet";

    // From the last bit's fall (6 cycles after its rise, 14 before the next bit's) to the rise.
    line.led({0, 0, 0});
    line.low(290e-6);
    line.led({0, 0, 0});
    line.low(60e-6);
    EXPECT_EQ(line.decoder.frames(), 3u);
    EXPECT_EQ(line.decoder.shortestLatch(), 14u + 290 * 16);
    line.led({0, 0, 0});
    EXPECT_EQ(line.decoder.shortestLatch(), 14u + 60 * 16);
}

TEST(Ws2812Decoder, CountsTimingAStripWouldNotTake)
{
    struct Case {
        const char *name;
        int zeroHigh, oneHigh;
        bool fault;
    };
    const Case cases[] = {
        {"the sketch's 375 and 812.5 ns", 6, 13, false},
        {"edges of the datasheet's window", 5, 15, false},
        {"a 0 too short", 3, 13, true},
        {"a 0 too long", 9, 13, true},
        {"a 1 too long", 6, 16, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Line line;
        line.led({0xf0, 0x0f, 0x55}, c.zeroHigh, c.oneHigh);
        line.low(60e-6);
        EXPECT_EQ(line.decoder.timingFaults() > 0, c.fault);
    }

    Line cut;
    for (int i = 0; i < 12; ++i)
        cut.bit(true);
    cut.low(60e-6);
    EXPECT_EQ(cut.decoder.timingFaults(), 1u) << "a frame that ends inside an LED";
}

}  // namespace
}  // namespace stripmixer::test
