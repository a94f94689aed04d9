#pragma once

// The companion sketch's .elf on a simulated ATmega328P at 16 MHz (simavr): bytes into and out
// of its UART, the WS2812B data line decoded into LED colours, its EEPROM. Time is the
// simulated CPU's: run() goes as fast as the host allows; the pseudo-terminal program paces it.
//
// The receiver is the chip's, not simavr's: bytes come at the line's pace (115200 baud, back to
// back), wait in a 2-byte FIFO and the shift register, and one that is still in the shift
// register when the next start bit comes is lost, as a real USART loses it.

#include "ws2812_decoder.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct avr_t;
struct avr_irq_t;
struct avr_uart_t;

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

    static constexpr double kLineBaud = 115200;

    // Bytes on the line to the board; they reach its UART at the line's pace, back to back.
    void send(std::string_view bytes);
    // What the board sent since the last call.
    std::string takeOutput();
    // When the first byte takeOutput() has still to give was written to UDR0, in cycles.
    std::uint64_t firstOutputCycle() const { return m_firstOutputCycle; }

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
    // A byte of the data space (registers, I/O and SRAM: 0 … 0x8FF), as the sketch left it.
    std::uint8_t data(std::uint16_t address) const;
    // Bytes not yet wholly on the line.
    std::size_t unsentBytes() const { return m_input.size() + (m_receiving ? 1 : 0); }
    // Bytes the USART lost because the sketch read too late (overrun), since the start.
    std::size_t overruns() const { return m_overruns; }
    // When the stop bit of the latest byte on the line ended, in cycles.
    std::uint64_t lastStopBitEnd() const { return m_lastStopBitEnd; }

    // The simulated chip itself, for boards that lay out its flash or fuses their own way.
    avr_t *simulator() const { return m_avr; }

private:
    static void onOutput(avr_irq_t *irq, std::uint32_t value, void *self);
    static void onDataLine(avr_irq_t *irq, std::uint32_t value, void *self);
    static std::uint64_t onLineEvent(avr_t *avr, std::uint64_t when, void *self);
    static std::uint8_t onDataRegisterRead(avr_t *avr, std::uint16_t address, void *self);
    void lineEvent();
    void scheduleLine(double cycle);
    void raiseReceived();

    avr_t *m_avr = nullptr;
    avr_uart_t *m_uart = nullptr;
    std::string m_error;
    std::string m_output;
    std::uint64_t m_firstOutputCycle = 0;
    Ws2812Decoder m_decoder{kFrequency};

    // The line and the receiver. Cycles are fractional: a bit is 138.9 cycles.
    std::deque<std::uint8_t> m_input;      // still to go onto the line
    bool m_receiving = false;              // a byte is on the line
    bool m_lineEventDue = false;
    std::uint8_t m_onLine = 0;
    double m_byteStart = 0;                // of the byte on the line, or when the line is free
    std::deque<std::uint8_t> m_fifo;       // read through UDR0, 2 at most
    bool m_shiftFull = false;              // a whole byte waits in the shift register
    std::uint8_t m_shift = 0;
    std::size_t m_overruns = 0;
    std::uint64_t m_lastStopBitEnd = 0;
};

}  // namespace stripmixer::firmware
