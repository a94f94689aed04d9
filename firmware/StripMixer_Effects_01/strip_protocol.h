#pragma once

// The facts of the serial conversation between StripMixer and this sketch: command codes,
// answers and limits. Shared by the sketch (avr-g++, C++11, no standard library), the desktop
// program's link and the simulated board, so that none of them can drift from the others.

#include <stdint.h>

// What the sketch's receiver does goes into its interrupt whole, so that the interrupt saves only
// the registers it uses and a frame's slash is acted on sooner.
#if defined(__GNUC__)
#define STRIP_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define STRIP_ALWAYS_INLINE inline
#endif

namespace stripmixer {

namespace Cmd {
// Effects 0 … 8 are sent as their own code ("7/").
constexpr int EffectBottomTopRed = 0;
constexpr int EffectBottomTopGreen = 1;
constexpr int EffectBottomTopBlue = 2;
constexpr int EffectTheaterChaseWhite = 3;
constexpr int EffectTheaterChaseRed = 4;
constexpr int EffectTheaterChaseBlue = 5;
constexpr int EffectRainbow = 6;
constexpr int EffectRainbowCycle = 7;
constexpr int EffectTheaterChaseRainbow = 8;
constexpr int ShowColor = 10;
constexpr int SetPixel = 11;
constexpr int EffectBottomTopRgb = 12;
constexpr int EffectBottomTopRandom = 13;
constexpr int Red = 20;
constexpr int Green = 21;
constexpr int Blue = 22;
constexpr int Reset = 50;
constexpr int Delay = 80;
constexpr int Brightness = 82;
constexpr int Identify = 90;
constexpr int GetNumPixels = 91;
constexpr int SetNumPixels = 92;
}  // namespace Cmd

// The commands that wait for a second number before they act.
STRIP_ALWAYS_INLINE constexpr bool takesArgument(int code)
{
    return code == Cmd::SetPixel || code == Cmd::Red || code == Cmd::Green || code == Cmd::Blue
           || code == Cmd::Delay || code == Cmd::Brightness || code == Cmd::SetNumPixels;
}

// What the board sends back; every answer ends with CR LF.
namespace AnswerText {
constexpr char NumPixels[] = "NP";
constexpr char EffectDone[] = "RE";
constexpr char Identified[] = "AC";
constexpr char Done[] = "OK";
constexpr char Unreadable[] = "ER";
constexpr char LineEnd[] = "\r\n";
}  // namespace AnswerText

constexpr uint32_t kBaudRate = 115200;
// A frame's tokens (code or argument) fit the sketch's 10-byte buffer; a longer one is answered
// "ER" at once and skipped up to its slash.
constexpr uint8_t kMaxTokenLength = 10;

// The strip.
constexpr int kMinPixels = 1;
constexpr int kMaxPixels = 99;
constexpr int kDefaultPixels = 16;
constexpr int kMaxComponent = 255;
constexpr int kMaxDelay = 9999;

// What the board starts with after a reset; the strip length comes from EEPROM.
constexpr int kInitialBrightness = 50;
constexpr int kInitialDelay = 50;

// The Arduino core's 64-byte receive ring keeps one slot free, so 63 bytes wait while the
// sketch is busy; what comes beyond that is lost.
constexpr int kReceiveBufferBytes = 63;

}  // namespace stripmixer
