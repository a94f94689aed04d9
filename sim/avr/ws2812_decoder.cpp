/*
 * Turns edge timestamps on a WS2812B line into LED colours and timing statistics. edge() must get
 * levels in rising cycle order; a repeated level is ignored. Each fall ends a bit, whose high
 * width picks 0 or 1, and each rise checks the period of the bit before. A frame is latched either
 * when settle() sees a long enough low or when the next rise comes after one.
 */
#include "ws2812_decoder.h"

#include <algorithm>
#include <cmath>

namespace stripmixer::firmware {

namespace {
constexpr double kOneThreshold = 0.6e-6;
constexpr double kZeroHighMin = 0.25e-6, kZeroHighMax = 0.55e-6;
constexpr double kOneHighMin = 0.65e-6, kOneHighMax = 0.95e-6;
constexpr double kPeriodMin = 0.65e-6, kPeriodMax = 1.85e-6;
constexpr double kLatch = 50e-6;
}  // namespace

Ws2812Decoder::Ws2812Decoder(std::uint32_t frequency)
    : m_frequency(frequency)
{
}

std::uint64_t Ws2812Decoder::cycles(double seconds) const
{
    // Rounds to the nearest cycle: at 16 MHz, 0.6 µs is 9.6 cycles and becomes 10.
    return static_cast<std::uint64_t>(std::llround(seconds * m_frequency));
}

bool Ws2812Decoder::within(std::uint64_t count, double low, double high) const
{
    const double seconds = static_cast<double>(count) / m_frequency;
    return seconds >= low && seconds <= high;
}

void Ws2812Decoder::edge(bool high, std::uint64_t cycle)
{
    if (high == m_high)
        return;
    m_high = high;
    if (high) {
        // This is a latch that settle() did not catch. The low is measured from the last fall, and
        // once latch() clears m_inFrame the else branch below records it as the low between
        // frames.
        if (m_inFrame && cycle - m_fallCycle >= cycles(kLatch))
            latch();
        if (m_inFrame) {
            const std::uint64_t period = cycle - m_riseCycle;
            m_longestLow = std::max(m_longestLow, cycle - m_fallCycle);
            m_longestPeriod = std::max(m_longestPeriod, period);
            // The first rise of a new LED is kept as a gap and not held to the bit period.
            if (m_bitCount == 0 && !m_pending.empty()) {
                m_longestGap = std::max(m_longestGap, cycle - m_fallCycle);
            } else if (!within(period, kPeriodMin, kPeriodMax)) {
                ++m_faults;
            }
        } else if (m_frames > 0) {
            m_shortestLatch = std::min(m_shortestLatch, cycle - m_lastFrameEnd);
        }
        m_inFrame = true;
        m_riseCycle = cycle;
        return;
    }

    m_fallCycle = cycle;
    if (!m_inFrame)
        return;
    const std::uint64_t width = cycle - m_riseCycle;
    // At 16 MHz a high of 13 cycles is 0.81 µs. That is at least 10 cycles, so it reads as a 1,
    // and it lies inside 0.65 to 0.95 µs, so no fault is counted.
    const bool one = width >= cycles(kOneThreshold);
    const bool fits = one ? within(width, kOneHighMin, kOneHighMax) : within(width, kZeroHighMin, kZeroHighMax);
    if (!fits)
        ++m_faults;
    if (one) {
        m_oneMin = std::min(m_oneMin, width);
        m_oneMax = std::max(m_oneMax, width);
    } else {
        m_zeroMin = std::min(m_zeroMin, width);
        m_zeroMax = std::max(m_zeroMax, width);
    }
    m_bits = (m_bits << 1) | (one ? 1u : 0u);
    if (++m_bitCount == 24) {
        // The bits came green, red, blue, so bits 8 to 15 hold red and bits 16 to 23 hold green.
        m_pending.push_back({static_cast<std::uint8_t>(m_bits >> 8), static_cast<std::uint8_t>(m_bits >> 16),
                             static_cast<std::uint8_t>(m_bits)});
        m_bits = 0;
        m_bitCount = 0;
    }
}

void Ws2812Decoder::settle(std::uint64_t cycle)
{
    if (m_inFrame && !m_high && cycle - m_fallCycle >= cycles(kLatch))
        latch();
}

void Ws2812Decoder::latch()
{
    if (m_bitCount != 0)
        ++m_faults;
    // The strip only ever grows, so LEDs past a short frame keep their colour.
    if (m_strip.size() < m_pending.size())
        m_strip.resize(m_pending.size());
    std::copy(m_pending.begin(), m_pending.end(), m_strip.begin());
    m_lastFrame = std::move(m_pending);
    m_lastFrameEnd = m_fallCycle;
    // A moved-from vector has unspecified contents, so clear() makes the next frame start empty.
    m_pending.clear();
    m_bits = 0;
    m_bitCount = 0;
    m_inFrame = false;
    ++m_frames;
}

}  // namespace stripmixer::firmware
