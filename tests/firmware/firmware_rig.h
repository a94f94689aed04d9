#pragma once

// The companion sketch on a simulated ATmega328P, driven on simulated time, for the firmware
// tests: frames in, answers and decoded LEDs out.

#include "avr_board.h"
#include "board_model.h"
#include "strip_effects.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace stripmixer {
// Readable failure messages for colours.
inline void PrintTo(const Rgb &c, std::ostream *os)
{
    *os << '(' << int(c.r) << ',' << int(c.g) << ',' << int(c.b) << ')';
}
}  // namespace stripmixer

namespace stripmixer::test {

inline int countLines(const std::string &text)
{
    int lines = 0;
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    return lines;
}

// What a strip of `leds` shows at `brightness`, as the sketch scales it.
inline std::vector<Rgb> shown(const std::vector<Rgb> &leds, int brightness)
{
    std::vector<Rgb> out;
    const auto b = static_cast<std::uint8_t>(brightness);
    for (const Rgb &c : leds)
        out.push_back({effects::scaled(c.r, b), effects::scaled(c.g, b), effects::scaled(c.b, b)});
    return out;
}

// The sketch as the Arduino IDE builds it (link-time optimisation) and as plain avr-gcc -Os
// does: the strip's timing and the receive ring are checked on both, as the compiler's layout of
// the code around the timed parts differs.
struct SketchBuild {
    const char *name;
    const char *testName;
    const char *elf;
};
inline const SketchBuild kIdeBuild{"IDE build", "Ide", STRIPMIXER_FIRMWARE_ELF};
inline const SketchBuild kPlainBuild{"plain -Os", "PlainOs", STRIPMIXER_FIRMWARE_PLAIN_ELF};
inline void PrintTo(const SketchBuild &build, std::ostream *os)
{
    *os << build.name;
}

class FirmwareBoard {
public:
    explicit FirmwareBoard(const std::vector<std::uint8_t> &eeprom = {}, const SketchBuild &build = kIdeBuild)
        : m_board(build.elf, eeprom)
    {
        // Past setup(): the start-up frame is out.
        if (m_board.error().empty())
            m_board.runFor(0.05);
    }

    firmware::AvrBoard &avr() { return m_board; }

    // Sends `bytes` and runs until `lines` answers have come (at most `bound` simulated
    // seconds); returns everything the board sent meanwhile.
    std::string exchange(const std::string &bytes, int lines = 1, double bound = 30)
    {
        m_board.send(bytes);
        return await(lines, bound);
    }
    std::string await(int lines, double bound = 30)
    {
        const double end = m_board.seconds() + bound;
        while (countLines(m_answers) < lines && m_board.seconds() < end && m_board.runFor(0.0005))
            m_answers += m_board.takeOutput();
        // A moment more shows anything sent that should not have been.
        m_board.runFor(0.005);
        m_answers += m_board.takeOutput();
        std::string answers;
        answers.swap(m_answers);
        return answers;
    }

    // The first `count` LEDs as the strip shows them now.
    std::vector<Rgb> leds(int count = 16) const
    {
        std::vector<Rgb> strip = m_board.strip().strip();
        strip.resize(static_cast<std::size_t>(count));
        return strip;
    }

private:
    firmware::AvrBoard m_board;
    std::string m_answers;
};

}  // namespace stripmixer::test
