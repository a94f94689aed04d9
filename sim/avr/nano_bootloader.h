#pragma once

// An Arduino Nano as it leaves the factory: a bootloader at the top of the flash that every reset
// starts (the Nano's fuses), an application below it (erased on a bare board), and what simavr
// leaves out but an upload meets: the 65 ms the chip stays in reset after the line to its reset
// pin (DTR) pulses, the 4.5 ms each page erase or write keeps the bootloader waiting, and the
// bytes a receiver that is switched off, or set to another rate than the line's, never gets right.

#include "avr_board.h"
#include "intel_hex.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct avr_io_t;

namespace stripmixer::firmware {

class NanoBootloader {
public:
    static constexpr std::uint32_t kFlashSize = 32 * 1024;
    // boards.txt's fuses for the Nano: low 0xFF (crystal, slowest start-up), high 0xDA (boot
    // reset vector, 1024-word boot section), extended 0xFD.
    static constexpr std::uint8_t kLowFuse = 0xFF;
    static constexpr std::uint8_t kHighFuse = 0xDA;
    static constexpr std::uint8_t kExtendedFuse = 0xFD;
    static constexpr double kStartUpSeconds = 0.065;     // SUT = 11 with the crystal
    static constexpr double kPageProgramSeconds = 0.0045;  // tWD_FLASH, erase or write

    // Lays `board`'s flash out as a Nano's: `application` from address 0 (nothing: erased), then
    // `bootloader` at its own addresses. Check error() before use.
    NanoBootloader(AvrBoard &board, const MemoryImage &bootloader, const MemoryImage &application);
    ~NanoBootloader();
    NanoBootloader(const NanoBootloader &) = delete;
    NanoBootloader &operator=(const NanoBootloader &) = delete;

    const std::string &error() const { return m_error; }

    // Where each reset starts, as the fuses say.
    std::uint32_t resetAddress() const;

    // The port was opened: DTR pulses the reset pin. The chip stays in reset for the start-up
    // time, then starts in the bootloader with EXTRF set.
    void restart();
    // The line rate the other end has set (0: unknown, taken as the chip's own).
    void setLineRate(double baud) { m_lineRate = baud; }
    // Bytes on the line to the chip: lost while it is in reset or its receiver is off, and
    // misread when the receiver runs at another rate than the line.
    void send(std::string_view bytes);
    // What the chip sent since the last call, as a receiver at the line's rate reads it.
    std::string takeOutput();
    bool runUntil(std::uint64_t cycle);

    // Puts `flash` (all of it, bootloader included) into the chip. False when it is not 32 KB.
    bool setFlash(const std::vector<std::uint8_t> &flash);
    // The whole flash now, bootloader included.
    std::vector<std::uint8_t> flash() const;
    // Page erases and writes since the start.
    std::size_t pageOperations() const { return m_pageOperations; }
    // The rate the chip's USART is set to now; 0 while its receiver is off.
    double chipRate() const;

    // What a receiver at `receiverBaud` makes of `bytes` sent back to back at `sentBaud`: each
    // start bit found on a falling edge, each bit sampled in its middle.
    static std::string reclock(std::string_view bytes, double sentBaud, double receiverBaud);

private:
    static int spmControl(avr_io_t *io, std::uint32_t control, void *parameter);
    static std::uint8_t readSpmcsr(avr_t *avr, std::uint16_t address, void *self);
    bool ratesAgree() const;

    AvrBoard &m_board;
    avr_t *m_avr = nullptr;
    avr_io_t *m_flashIo = nullptr;
    int (*m_spmControl)(avr_io_t *, std::uint32_t, void *) = nullptr;
    std::string m_error;
    std::uint64_t m_heldUntil = 0;
    std::uint64_t m_busyUntil = 0;
    bool m_busyShown = false;
    std::size_t m_pageOperations = 0;
    double m_lineRate = 0;
};

// The rate the program at the other end of terminal `fd` has set, 0 when it cannot be read.
double terminalRate(int fd);

}  // namespace stripmixer::firmware
