#pragma once

// How the sketch's effects look and how long they take: step counts, step waits, the colour
// wheel and each LED's colour at each step. The simulated board plays the same functions, so
// the strip in the window's simulator and on a real Nano cannot differ. C++11, no library.

#include <stdint.h>

#include "strip_protocol.h"
#include "strip_timing.h"

namespace stripmixer {
namespace effects {

struct Colour {
    uint8_t r, g, b;
};

enum Kind : uint8_t { None, BottomTop, TheaterChase, Rainbow, RainbowCycle, TheaterChaseRainbow };

constexpr Kind kindOf(int code)
{
    return (code == Cmd::EffectBottomTopRed || code == Cmd::EffectBottomTopGreen
            || code == Cmd::EffectBottomTopBlue || code == Cmd::EffectBottomTopRgb
            || code == Cmd::EffectBottomTopRandom)
               ? BottomTop
           : (code == Cmd::EffectTheaterChaseWhite || code == Cmd::EffectTheaterChaseRed
              || code == Cmd::EffectTheaterChaseBlue)
               ? TheaterChase
           : code == Cmd::EffectRainbow             ? Rainbow
           : code == Cmd::EffectRainbowCycle        ? RainbowCycle
           : code == Cmd::EffectTheaterChaseRainbow ? TheaterChaseRainbow
                                                    : None;
}

// A code the sketch acts on: an effect or one of its commands. Anything else is answered "ER".
// A few comparisons: the receiver asks this in its interrupt for every frame.
inline bool isKnownCode(long code)
{
    if (code < 0 || code > 92)
        return false;
    const uint8_t c = uint8_t(code);
    return c <= Cmd::EffectTheaterChaseRainbow                              // effects 0 … 8
           || uint8_t(c - Cmd::ShowColor) <= Cmd::EffectBottomTopRandom - Cmd::ShowColor  // 10 … 13
           || uint8_t(c - Cmd::Red) <= Cmd::Blue - Cmd::Red                 // 20 … 22
           || c == Cmd::Reset || c == Cmd::Delay || c == Cmd::Brightness
           || uint8_t(c - Cmd::Identify) <= Cmd::SetNumPixels - Cmd::Identify;  // 90 … 92
}

// Steps of one run. At the window's start-up speed (delay 450) on 16 LEDs each effect lasts a
// few seconds, and none grows past a minute.
constexpr int steps(Kind kind, int numPixels)
{
    return kind == BottomTop ? numPixels
           : (kind == TheaterChase || kind == TheaterChaseRainbow) ? (2 * numPixels + 2) / 3 * 3
           : (kind == Rainbow || kind == RainbowCycle)              ? 2 * numPixels + 32
                                                                  : 0;
}

// The wait after each step, from the delay of "80/" (milliseconds), in µs.
constexpr uint32_t stepMicros(Kind kind, int delay)
{
    return kind == BottomTop ? uint32_t(delay) * 1000u
           : (kind == TheaterChase || kind == TheaterChaseRainbow) ? uint32_t(delay) * 500u
           : (kind == Rainbow || kind == RainbowCycle)              ? uint32_t(delay) * 125u
                                                                  : 0;
}

// The sketch keeps time in CPU cycles, at 16 MHz.
constexpr uint32_t kCyclesPerMicro = 16;
// A WS2812B takes its new colours once the data line has stayed low this long (50 µs for the
// first chips, 280 µs for today's); the sketch keeps the line low at least this long between
// two frames.
constexpr uint32_t kLatchMicros = 300;
constexpr uint32_t kLatchCycles = kLatchMicros * kCyclesPerMicro;
// Writing one LED: 24 bits of 20 cycles (1.25 µs), with nothing between two LEDs.
constexpr uint32_t kFrameCyclesPerLed = 480;

// The longest drawing a step of `kind` on `numPixels` LEDs may take, with its power estimate:
// the sketch's measured worst, from strip_timing.h.
constexpr uint32_t drawCycles(Kind kind, int numPixels)
{
    return timing::kDrawBaseCycles[kind] + timing::kDrawCyclesPerLed[kind] * uint32_t(numPixels);
}

constexpr uint32_t stepWaitCycles(Kind kind, int delay)
{
    return stepMicros(kind, delay) * kCyclesPerMicro;
}

constexpr uint32_t longest(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

// From one frame of an effect to the next: the frame itself, then the step's wait, the next
// step's drawing or the latch, whichever is longest (the next step is drawn during the wait).
constexpr uint32_t framePeriodCycles(Kind kind, int delay, int numPixels)
{
    return kFrameCyclesPerLed * uint32_t(numPixels)
           + longest(longest(stepWaitCycles(kind, delay), drawCycles(kind, numPixels)), kLatchCycles);
}

// A whole effect, from the end of its frame's last stop bit to its "RE": reading the frame, the
// first step's drawing, every frame with the waits between them, the last step's wait (at least
// the time the last frame takes to finish), and answering.
constexpr uint64_t effectCycles(Kind kind, int delay, int numPixels)
{
    return steps(kind, numPixels) <= 0
               ? 0
               : timing::kEffectOverheadCycles + drawCycles(kind, numPixels)
                     + uint64_t(steps(kind, numPixels) - 1) * framePeriodCycles(kind, delay, numPixels)
                     + kFrameCyclesPerLed * uint32_t(numPixels)
                     + longest(stepWaitCycles(kind, delay), timing::kFrameTailCycles);
}

constexpr double effectSeconds(Kind kind, int delay, int numPixels)
{
    return double(effectCycles(kind, delay, numPixels)) / (kCyclesPerMicro * 1e6);
}

// A component as the LED shows it at `brightness` (0 … 255): 255 keeps it, 0 is off.
constexpr uint8_t scaled(uint8_t component, uint8_t brightness)
{
    return uint8_t((uint16_t(component) * uint16_t(brightness + 1u)) >> 8);
}

// The colour wheel the rainbow effects share: red, green, blue and back, 256 positions.
inline Colour wheel(int position)
{
    uint8_t p = uint8_t(255 - (position & 255));
    if (p < 85)
        return Colour{uint8_t(255 - p * 3), 0, uint8_t(p * 3)};
    if (p < 170) {
        p = uint8_t(p - 85);
        return Colour{0, uint8_t(p * 3), uint8_t(255 - p * 3)};
    }
    p = uint8_t(p - 170);
    return Colour{uint8_t(p * 3), uint8_t(255 - p * 3), 0};
}

// The colour an effect plays: fixed for 0 … 5, the current colour for 12 and 13.
inline Colour effectColour(int code, Colour current)
{
    switch (code) {
    case Cmd::EffectBottomTopRed:
    case Cmd::EffectTheaterChaseRed:
        return Colour{255, 0, 0};
    case Cmd::EffectBottomTopGreen:
        return Colour{0, 255, 0};
    case Cmd::EffectBottomTopBlue:
    case Cmd::EffectTheaterChaseBlue:
        return Colour{0, 0, 255};
    case Cmd::EffectTheaterChaseWhite:
        return Colour{255, 255, 255};
    default:
        return current;
    }
}

// Where the rainbow effects are on the colour wheel at `step` of `totalSteps`.
inline int stepHue(int step, int totalSteps)
{
    return int(long(step) * 256 / (totalSteps > 0 ? totalSteps : 1));
}

// LED `index` of `numPixels` at `step`, whose hue stepHue() gives. Bottom Top fills from the
// first LED on and leaves the LEDs it has not reached as they were (`before`). Small types keep
// the divisions short on the AVR, which draws up to 99 LEDs a step.
inline Colour pixel(Kind kind, uint8_t index, uint8_t numPixels, uint8_t step, int hue,
                    Colour colour, Colour before)
{
    const Colour off = {0, 0, 0};
    switch (kind) {
    case BottomTop:
        return index <= step ? colour : before;
    case TheaterChase:
        return index % 3 == step % 3 ? colour : off;
    case Rainbow:
        return wheel(index + hue);
    case RainbowCycle:
        return wheel(int(uint16_t(index) * 256u / (numPixels > 0 ? numPixels : 1u)) + hue);
    case TheaterChaseRainbow:
        return index % 3 == step % 3 ? wheel(index + hue) : off;
    default:
        return before;
    }
}

}  // namespace effects
}  // namespace stripmixer
