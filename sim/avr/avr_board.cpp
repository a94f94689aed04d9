#include "avr_board.h"

extern "C" {
#include <avr_eeprom.h>
#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_cycle_timers.h>
#include <sim_interrupts.h>
#include <sim_io.h>
#include <sim_regbit.h>
#include <sim_avr.h>
#include <sim_elf.h>
#include <sim_irq.h>
}

#include <algorithm>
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

    // No console echo of the UART.
    std::uint32_t flags = 0;
    avr_ioctl(m_avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            &AvrBoard::onOutput, this);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_IOPORT_GETIRQ(kDataPort), kDataBit),
                            &AvrBoard::onDataLine, this);

    // The receiver is ours: simavr's holds 64 bytes and hands them out at its own pace, where the
    // chip holds 2 and loses the next. Its UDR0 reads come here instead.
    for (avr_io_t *io = m_avr->io_port; io; io = io->next) {
        if (std::strcmp(io->kind, "uart") == 0 && reinterpret_cast<avr_uart_t *>(io)->name == '0')
            m_uart = reinterpret_cast<avr_uart_t *>(io);
    }
    if (!m_uart) {
        m_error = "simavr's ATmega328P has no USART0";
        return;
    }
    auto &reader = m_avr->io[AVR_DATA_TO_IO(m_uart->r_udr)].r;
    reader.c = &AvrBoard::onDataRegisterRead;
    reader.param = this;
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
    avr_reset(m_avr);  // leaves simavr's EEPROM alone, and drops its cycle timers
    m_input.clear();
    m_receiving = false;
    m_lineEventDue = false;
    m_byteStart = static_cast<double>(m_avr->cycle);
    m_fifo.clear();
    m_shiftFull = false;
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
    if (!m_avr || bytes.empty())
        return;
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    if (!m_receiving && !m_lineEventDue) {
        m_byteStart = std::max(m_byteStart, static_cast<double>(m_avr->cycle));
        scheduleLine(m_byteStart);
    }
}

namespace {
constexpr double kBitCycles = AvrBoard::kFrequency / AvrBoard::kLineBaud;
// The receiver takes a byte in the middle of its stop bit.
constexpr double kReceivedAfter = 9.5 * kBitCycles;
constexpr double kByteCycles = 10 * kBitCycles;
}  // namespace

void AvrBoard::scheduleLine(double cycle)
{
    const auto at = static_cast<std::uint64_t>(std::ceil(cycle));
    avr_cycle_timer_register(m_avr, std::max<std::uint64_t>(1, at > m_avr->cycle ? at - m_avr->cycle : 1),
                             &AvrBoard::onLineEvent, this);
    m_lineEventDue = true;
}

std::uint64_t AvrBoard::onLineEvent(avr_t *, std::uint64_t, void *self)
{
    auto *board = static_cast<AvrBoard *>(self);
    board->m_lineEventDue = false;
    board->lineEvent();
    return 0;
}

void AvrBoard::lineEvent()
{
    if (!m_receiving) {
        // A start bit, or the line stays idle.
        if (m_input.empty())
            return;
        if (m_shiftFull) {
            // The byte waiting in the shift register is overwritten.
            m_shiftFull = false;
            ++m_overruns;
            avr_regbit_setto(m_avr, m_uart->dor, 1);
        }
        m_onLine = m_input.front();
        m_input.pop_front();
        m_receiving = true;
        scheduleLine(m_byteStart + kReceivedAfter);
        return;
    }
    m_receiving = false;
    m_lastStopBitEnd = static_cast<std::uint64_t>(std::ceil(m_byteStart + kByteCycles));
    if (m_fifo.size() < 2) {
        m_fifo.push_back(m_onLine);
        raiseReceived();
    } else {
        m_shift = m_onLine;
        m_shiftFull = true;
    }
    m_byteStart += kByteCycles;
    if (!m_input.empty())
        scheduleLine(m_byteStart);
}

void AvrBoard::raiseReceived()
{
    // RXC0 and, when RXCIE0 is set, the interrupt: raised again after each read that leaves a
    // byte, as the flag stays set while the FIFO holds one.
    avr_raise_interrupt(m_avr, &m_uart->rxc);
}

std::uint8_t AvrBoard::onDataRegisterRead(avr_t *avr, std::uint16_t address, void *self)
{
    auto *board = static_cast<AvrBoard *>(self);
    if (board->m_fifo.empty())
        return avr->data[address];  // the last byte read, as the chip gives it again
    const std::uint8_t byte = board->m_fifo.front();
    board->m_fifo.pop_front();
    avr->data[address] = byte;
    avr_regbit_clear(avr, board->m_uart->dor);
    if (board->m_shiftFull) {
        board->m_fifo.push_back(board->m_shift);
        board->m_shiftFull = false;
    }
    if (board->m_fifo.empty()) {
        avr_clear_interrupt(avr, &board->m_uart->rxc);
        avr_regbit_clear(avr, board->m_uart->rxc.raised);
    } else {
        board->raiseReceived();
    }
    return byte;
}

std::string AvrBoard::takeOutput()
{
    std::string bytes;
    bytes.swap(m_output);
    return bytes;
}

bool AvrBoard::runUntil(std::uint64_t cycle)
{
    if (!m_avr)
        return false;
    while (m_avr->cycle < cycle) {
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
    auto *board = static_cast<AvrBoard *>(self);
    if (board->m_output.empty())
        board->m_firstOutputCycle = board->m_avr->cycle;
    board->m_output += static_cast<char>(value);
}

std::uint8_t AvrBoard::data(std::uint16_t address) const
{
    if (!m_avr || address > m_avr->ramend)
        return 0;
    return m_avr->data[address];
}

void AvrBoard::onDataLine(avr_irq_t *, std::uint32_t value, void *self)
{
    auto *board = static_cast<AvrBoard *>(self);
    board->m_decoder.edge(value != 0, board->m_avr->cycle);
}

}  // namespace stripmixer::firmware
