#pragma once

// What a WS2812B strip draws, estimated from the bytes it is sent, and the budget the sketch keeps
// it under: a Nano on a computer's USB port gets 500 mA, and a strip that asks for more browns
// the board out. The simulated board limits its strip with the same functions. C++11, no library.

#include <stdint.h>

namespace stripmixer {
namespace power {

// The sketch's default budget for the strip: safe on a USB port, with the Nano's own 50 mA.
constexpr uint16_t kUsbBudgetMilliamps = 450;
// An LED draws about 20 mA per colour at 255 and about 1 mA with its colours off.
constexpr uint32_t kChannelMilliamps = 20;
constexpr uint32_t kIdleMilliamps = 1;

// The estimated current of `numPixels` LEDs whose bytes on the wire add up to `wireSum`,
// rounded up.
constexpr uint32_t milliamps(uint32_t wireSum, uint16_t numPixels)
{
    return numPixels * kIdleMilliamps + (wireSum * kChannelMilliamps + 254) / 255;
}

// The milliamps left for the colours once `numPixels` LEDs draw their idle current.
constexpr uint32_t colourRoom(uint16_t budgetMilliamps, uint16_t numPixels)
{
    return budgetMilliamps > numPixels * kIdleMilliamps ? budgetMilliamps - numPixels * kIdleMilliamps
                                                        : 0;
}

// Whether a frame whose components add up to `colourSum` fits the budget at `brightness`:
// colourSum * (brightness + 1) / 256 * 20 / 255 <= room, multiplied out, as a division costs the
// AVR 40 µs before each frame.
inline bool withinBudget(uint32_t colourSum, uint16_t numPixels, uint8_t brightness,
                         uint16_t budgetMilliamps)
{
    return colourSum * (brightness + 1u) * kChannelMilliamps
           <= colourRoom(budgetMilliamps, numPixels) * 255 * 256;
}

inline uint16_t frameScale(uint32_t colourSum, uint16_t numPixels, uint8_t brightness,
                           uint16_t budgetMilliamps)
{
    if (withinBudget(colourSum, numPixels, brightness, budgetMilliamps))
        return uint16_t(brightness + 1u);
    // Each byte rounds down, so the frame's wire sum stays within room * 255 / 20: one division.
    return uint16_t(colourRoom(budgetMilliamps, numPixels) * 255 * 256 / (colourSum * kChannelMilliamps));
}

// A component as it goes onto the wire at `scale`.
constexpr uint8_t onWire(uint8_t component, uint16_t scale)
{
    return uint8_t((uint16_t(component) * scale) >> 8);
}

}  // namespace power
}  // namespace stripmixer
