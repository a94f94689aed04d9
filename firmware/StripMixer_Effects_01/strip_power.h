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

// The largest sum of wire bytes that `numPixels` LEDs may have within `budgetMilliamps`.
constexpr uint32_t allowedWireSum(uint16_t budgetMilliamps, uint16_t numPixels)
{
    return budgetMilliamps <= numPixels * kIdleMilliamps
               ? 0
               : (budgetMilliamps - numPixels * kIdleMilliamps) * 255 / kChannelMilliamps;
}

// The factor every component of a frame is multiplied by, then divided by 256, on its way to
// the strip: the brightness's (brightness + 1), or a smaller one, the same for every LED, when
// the frame would draw more than the budget. `colourSum` adds the frame's components before
// the brightness.
inline uint16_t frameScale(uint32_t colourSum, uint16_t numPixels, uint8_t brightness,
                           uint16_t budgetMilliamps)
{
    const uint16_t scale = uint16_t(brightness + 1u);
    const uint32_t room = budgetMilliamps > numPixels * kIdleMilliamps
                              ? budgetMilliamps - numPixels * kIdleMilliamps
                              : 0;
    // Within the budget when colourSum * scale / 256 * 20 / 255 <= room: multiplied out, as a
    // division costs the AVR 40 µs before each frame.
    if (colourSum * scale * kChannelMilliamps <= room * 255 * 256)
        return scale;
    // Each byte rounds down, so the frame's wire sum stays within room * 255 / 20: one division.
    return uint16_t(room * 255 * 256 / (colourSum * kChannelMilliamps));
}

// A component as it goes onto the wire at `scale`.
constexpr uint8_t onWire(uint8_t component, uint16_t scale)
{
    return uint8_t((uint16_t(component) * scale) >> 8);
}

}  // namespace power
}  // namespace stripmixer
