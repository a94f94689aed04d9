#pragma once

// One effect played by the sketch on the simulated ATmega328P, timed to the cycle: from the end
// of the stop bit of its frame's last byte to the write of its "R", and the longest drawing of a
// step the sketch recorded. The timing test and the benchmark that writes the timing table
// share it.

#include "avr_board.h"
#include "elf_symbols.h"
#include "strip_effects.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stripmixer::test {

struct EffectRun {
    std::string answer;           // "RE\r\n" when all went well
    std::uint64_t cycles = 0;     // from the frame's last stop bit to the answer's first byte
    std::uint32_t longestDraw = 0;
    std::uint16_t entry = 0;      // from the frame's slash to the effect's start
    std::uint16_t tail = 0;       // the longest a frame kept the sketch past its nominal end
    std::size_t frames = 0;       // frames the strip latched during the effect
    std::vector<Rgb> strip;       // the strip as the effect left it
    std::size_t timingFaults = 0;
};

class EffectTimer {
public:
    explicit EffectTimer(std::string elf)
        : m_elf(std::move(elf)), m_longestDraw(firmware::dataAddress(m_elf, "g_longestDraw")),
          m_entry(firmware::dataAddress(m_elf, "g_effectEntry")), m_tail(firmware::dataAddress(m_elf, "g_effectTail"))
    {
    }

    bool ready() const { return m_longestDraw && m_entry && m_tail; }

    // A fresh board set to `numPixels` LEDs, `delay`, the colour and brightness 255, then `code`.
    EffectRun run(int code, int numPixels, int delay) const
    {
        EffectRun result;
        firmware::AvrBoard board(m_elf);
        if (!board.error().empty()) {
            result.answer = board.error();
            return result;
        }
        board.runFor(0.05);
        const std::string setup = "92/" + std::to_string(numPixels) + "/80/" + std::to_string(delay)
                                  + "/20/200/21/100/22/40/82/255/";
        board.send(setup);
        std::string answers;
        while (countLines(answers) < 5 && board.seconds() < 1 && board.runFor(0.001))
            answers += board.takeOutput();
        board.runFor(0.01);  // the EEPROM written, the line long idle
        board.takeOutput();

        const std::size_t framesBefore = board.strip().frames();
        board.send(std::to_string(code) + "/");
        const double expected = effects::effectSeconds(effects::kindOf(code), delay, numPixels);
        const double bound = board.seconds() + expected * 1.5 + 1;
        while (board.seconds() < bound && board.runFor(0.001)) {
            result.answer += board.takeOutput();
            if (!result.answer.empty())
                break;
        }
        result.cycles = board.firstOutputCycle() - board.lastStopBitEnd();
        while (countLines(result.answer) < 1 && board.seconds() < bound && board.runFor(0.001))
            result.answer += board.takeOutput();
        board.runFor(0.001);  // the last frame latched
        const auto read = [&](std::uint16_t address, int bytes) {
            std::uint32_t value = 0;
            for (int i = 0; i < bytes; ++i)
                value |= std::uint32_t(board.data(std::uint16_t(address + i))) << (8 * i);
            return value;
        };
        result.longestDraw = read(*m_longestDraw, 4);
        result.entry = std::uint16_t(read(*m_entry, 2));
        result.tail = std::uint16_t(read(*m_tail, 2));
        result.frames = board.strip().frames() - framesBefore;
        result.strip = board.strip().strip();
        result.timingFaults = board.strip().timingFaults();
        return result;
    }

private:
    static int countLines(const std::string &text)
    {
        int lines = 0;
        for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2)
            ++lines;
        return lines;
    }

    std::string m_elf;
    std::optional<std::uint16_t> m_longestDraw, m_entry, m_tail;
};

}  // namespace stripmixer::test
