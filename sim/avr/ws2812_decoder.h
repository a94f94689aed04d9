#pragma once

// Reads a WS2812B data line from its edges, stamped in CPU cycles, as the LEDs would: a high of
// more than about 0.6 µs is a 1, a shorter one a 0, 24 bits make an LED (green, red, blue, most
// significant bit first) and a low of 50 µs or more latches what came into the strip.

#include "board_model.h"  // Rgb

#include <cstdint>
#include <vector>

namespace stripmixer::firmware {

class Ws2812Decoder {
public:
    explicit Ws2812Decoder(std::uint32_t frequency);

    // The line changed to `high` at `cycle`.
    void edge(bool high, std::uint64_t cycle);
    // Nothing changed up to `cycle`: latches a frame whose line has been low long enough.
    void settle(std::uint64_t cycle);

    // The LEDs as they are lit now: each latched frame sets as many LEDs as it carried, from the
    // first on; LEDs past it keep their colour, as on a real strip.
    const std::vector<Rgb> &strip() const { return m_strip; }
    // The LEDs of the latest frame alone, and how many frames were latched.
    const std::vector<Rgb> &lastFrame() const { return m_lastFrame; }
    std::size_t frames() const { return m_frames; }

    // Highs that fit neither a 0 nor a 1 by the datasheet (0.4 or 0.8 µs ±150 ns), bit periods
    // outside 1.25 µs ±600 ns (the low after an LED's last bit may be longer) and frames that
    // ended inside an LED.
    std::size_t timingFaults() const { return m_faults; }
    // The shortest and longest high seen for a 0 and for a 1, in cycles; for the report.
    std::uint64_t zeroHighMin() const { return m_zeroMin; }
    std::uint64_t zeroHighMax() const { return m_zeroMax; }
    std::uint64_t oneHighMin() const { return m_oneMin; }
    std::uint64_t oneHighMax() const { return m_oneMax; }
    // The longest low between two LEDs of one frame, in cycles.
    std::uint64_t longestGap() const { return m_longestGap; }
    // The longest low and the longest period from one rise to the next anywhere inside a frame,
    // between LEDs too, in cycles: a strip may take a long low for a latch, and a long period
    // is outside the datasheet's bit.
    std::uint64_t longestLow() const { return m_longestLow; }
    std::uint64_t longestPeriod() const { return m_longestPeriod; }
    // When the latest latched frame's line fell for the last time, in cycles.
    std::uint64_t lastFrameEnd() const { return m_lastFrameEnd; }
    // The shortest low from the end of a latched frame to the start of the next one, in cycles:
    // the latch the strip was given (UINT64_MAX until a frame has followed another).
    std::uint64_t shortestLatch() const { return m_shortestLatch; }

private:
    void latch();
    std::uint64_t cycles(double seconds) const;
    bool within(std::uint64_t count, double low, double high) const;

    std::uint32_t m_frequency;
    bool m_high = false;
    std::uint64_t m_riseCycle = 0;
    std::uint64_t m_fallCycle = 0;
    bool m_inFrame = false;

    std::uint32_t m_bits = 0;
    int m_bitCount = 0;
    std::vector<Rgb> m_pending;

    std::vector<Rgb> m_strip;
    std::vector<Rgb> m_lastFrame;
    std::size_t m_frames = 0;
    std::size_t m_faults = 0;
    std::uint64_t m_zeroMin = UINT64_MAX, m_zeroMax = 0, m_oneMin = UINT64_MAX, m_oneMax = 0;
    std::uint64_t m_longestGap = 0;
    std::uint64_t m_longestLow = 0;
    std::uint64_t m_longestPeriod = 0;
    std::uint64_t m_lastFrameEnd = 0;
    std::uint64_t m_shortestLatch = UINT64_MAX;
};

}  // namespace stripmixer::firmware
