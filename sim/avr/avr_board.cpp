#include "avr_board.h"

extern "C" {
#include <avr_eeprom.h>
#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_elf.h>
#include <sim_irq.h>
}

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace stripmixer::firmware {

namespace {

// The sketch's STRIP_DATA_PIN, D6: port D, bit 6.
constexpr char kDataPort = 'D';
constexpr int kDataBit = 6;

// simavr reports loading and configuring on stdout; only its warnings and errors matter here.
void quietLogger(avr_t *, const int level, const char *format, va_list arguments)
{
    if (level <= LOG_WARNING)
        std::vfprintf(stderr, format, arguments);
}

// The host paces the simulation itself; a sleeping CPU just skips ahead.
void noSleep(avr_t *, avr_cycle_count_t) {}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// simavr keeps its IRQ tables and the firmware's symbols until the process ends; only our own
// leaks are worth a report.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libsimavr.so\n";
}
#endif

AvrBoard::AvrBoard(const std::string &elfPath, const std::vector<std::uint8_t> &eeprom)
{
    avr_global_logger_set(quietLogger);
    elf_firmware_t firmware{};
    if (elf_read_firmware(elfPath.c_str(), &firmware) != 0) {
        m_error = "cannot read the firmware " + elfPath;
        return;
    }
    m_avr = avr_make_mcu_by_name("atmega328p");
    if (!m_avr) {
        m_error = "simavr has no ATmega328P";
        std::free(firmware.flash);
        return;
    }
    avr_init(m_avr);
    m_avr->frequency = kFrequency;
    m_avr->log = LOG_WARNING;
    avr_load_firmware(m_avr, &firmware);
    // simavr copied what it needs.
    std::free(firmware.flash);
    std::free(firmware.eeprom);
    std::free(firmware.fuse);
    std::free(firmware.lockbits);
    m_avr->frequency = kFrequency;
    m_avr->sleep = noSleep;

    if (!eeprom.empty()) {
        avr_eeprom_desc_t memory{};
        avr_ioctl(m_avr, AVR_IOCTL_EEPROM_GET, &memory);
        if (memory.ee)
            std::memcpy(memory.ee, eeprom.data(), std::min(eeprom.size(), kEepromSize));
    }

    // No console echo of the UART, and no sleeping when the sketch polls it.
    std::uint32_t flags = 0;
    avr_ioctl(m_avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    m_uartInput = avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            &AvrBoard::onOutput, this);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON),
                            &AvrBoard::onXon, this);
    m_uartXoff = avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF);
    avr_irq_register_notify(m_uartXoff, &AvrBoard::onXoff, this);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_IOPORT_GETIRQ(kDataPort), kDataBit),
                            &AvrBoard::onDataLine, this);
}

AvrBoard::~AvrBoard()
{
    if (m_avr) {
        avr_terminate(m_avr);
        std::free(m_avr);
    }
}

void AvrBoard::restart()
{
    if (!m_avr)
        return;
    avr_reset(m_avr);  // leaves simavr's EEPROM alone
    // The reset emptied the UART's buffer without saying XON; XOFF only reports changes, so it
    // must read "not full" again to report the next time it fills.
    avr_raise_irq(m_uartXoff, 0);
    m_inputHeld = false;
    m_input.clear();
    m_output.clear();
    // Every pin is an input after a reset: the strip sees its data line low.
    m_decoder.edge(false, m_avr->cycle);
}

std::uint64_t AvrBoard::toCycles(double seconds)
{
    return seconds <= 0 ? 0 : static_cast<std::uint64_t>(std::llround(seconds * kFrequency));
}

std::uint64_t AvrBoard::cycle() const
{
    return m_avr ? m_avr->cycle : 0;
}

void AvrBoard::send(std::string_view bytes)
{
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
}

std::string AvrBoard::takeOutput()
{
    std::string bytes;
    bytes.swap(m_output);
    return bytes;
}

void AvrBoard::feed()
{
    // simavr's UART holds 64 bytes and hands them to the CPU one byte time apart; it says XOFF
    // when full and XON once the CPU has emptied it.
    while (!m_inputHeld && !m_input.empty()) {
        const std::uint8_t byte = m_input.front();
        m_input.pop_front();
        avr_raise_irq(m_uartInput, byte);
    }
}

bool AvrBoard::runUntil(std::uint64_t cycle)
{
    if (!m_avr)
        return false;
    while (m_avr->cycle < cycle) {
        if (!m_input.empty())
            feed();
        const int state = avr_run(m_avr);
        if (state == cpu_Done || state == cpu_Crashed)
            return false;
    }
    m_decoder.settle(m_avr->cycle);
    return true;
}

std::vector<std::uint8_t> AvrBoard::eeprom() const
{
    avr_eeprom_desc_t memory{};
    if (m_avr)
        avr_ioctl(m_avr, AVR_IOCTL_EEPROM_GET, &memory);
    if (!memory.ee)
        return {};
    return std::vector<std::uint8_t>(memory.ee, memory.ee + kEepromSize);
}

void AvrBoard::onOutput(avr_irq_t *, std::uint32_t value, void *self)
{
    static_cast<AvrBoard *>(self)->m_output += static_cast<char>(value);
}

void AvrBoard::onXon(avr_irq_t *, std::uint32_t value, void *self)
{
    if (value)
        static_cast<AvrBoard *>(self)->m_inputHeld = false;
}

void AvrBoard::onXoff(avr_irq_t *, std::uint32_t value, void *self)
{
    if (value)
        static_cast<AvrBoard *>(self)->m_inputHeld = true;
}

void AvrBoard::onDataLine(avr_irq_t *, std::uint32_t value, void *self)
{
    auto *board = static_cast<AvrBoard *>(self);
    board->m_decoder.edge(value != 0, board->m_avr->cycle);
}

}  // namespace stripmixer::firmware
