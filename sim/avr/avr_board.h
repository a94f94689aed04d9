#pragma once

// The companion sketch's .elf on a simulated ATmega328P at 16 MHz (simavr): bytes into and out
// of its UART, the WS2812B data line decoded into LED colours, its EEPROM. Time is the
// simulated CPU's: run() goes as fast as the host allows; the pseudo-terminal program paces it.

#include "ws2812_decoder.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct avr_t;
struct avr_irq_t;

namespace stripmixer::firmware {

class AvrBoard {
public:
    static constexpr std::uint32_t kFrequency = 16'000'000;
    static constexpr std::size_t kEepromSize = 1024;

    // Loads `elfPath`; check error() before use. `eeprom` (if not empty) is the EEPROM as a
    // board that ran before left it.
    explicit AvrBoard(const std::string &elfPath, const std::vector<std::uint8_t> &eeprom = {});
    ~AvrBoard();
    AvrBoard(const AvrBoard &) = delete;
    AvrBoard &operator=(const AvrBoard &) = delete;

    const std::string &error() const { return m_error; }

    // Bytes on the line to the board; they reach its UART at the line's pace.
    void send(std::string_view bytes);
    // What the board sent since the last call.
    std::string takeOutput();

    // What a Nano does when its port is opened (DTR): the CPU, its RAM and peripherals start
    // over while the EEPROM keeps what the sketch stored. Bytes on their way in either
    // direction are lost; the clock goes on.
    void restart();

    // Runs until the simulated clock reaches `cycle` (or the CPU stops). False once it stopped.
    bool runUntil(std::uint64_t cycle);
    bool runFor(double seconds) { return runUntil(cycle() + toCycles(seconds)); }
    std::uint64_t cycle() const;
    double seconds() const { return static_cast<double>(cycle()) / kFrequency; }
    static std::uint64_t toCycles(double seconds);

    const Ws2812Decoder &strip() const { return m_decoder; }
    std::vector<std::uint8_t> eeprom() const;
    // Bytes still waiting to be put on the UART.
    std::size_t unsentBytes() const { return m_input.size(); }

private:
    static void onOutput(avr_irq_t *irq, std::uint32_t value, void *self);
    static void onXon(avr_irq_t *irq, std::uint32_t value, void *self);
    static void onXoff(avr_irq_t *irq, std::uint32_t value, void *self);
    static void onDataLine(avr_irq_t *irq, std::uint32_t value, void *self);
    void feed();

    avr_t *m_avr = nullptr;
    avr_irq_t *m_uartInput = nullptr;
    avr_irq_t *m_uartXoff = nullptr;
    std::string m_error;
    std::deque<std::uint8_t> m_input;
    bool m_inputHeld = false;
    std::string m_output;
    Ws2812Decoder m_decoder{kFrequency};
};

}  // namespace stripmixer::firmware
