#include "nano_bootloader.h"

extern "C" {
#include <avr_flash.h>
#include <sim_avr.h>
#include <sim_io.h>
#include <sim_regbit.h>
}

// The kernel's termios2 gives any rate as a number; it cannot share a file with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace stripmixer::firmware {

namespace {

// ATmega328P data addresses and bits.
constexpr std::uint16_t kSpmcsr = 0x57;
constexpr std::uint8_t kSpmen = 1 << 0, kPgers = 1 << 1, kPgwrt = 1 << 2, kRwwsb = 1 << 6;
constexpr std::uint16_t kUcsr0a = 0xC0, kUcsr0b = 0xC1, kUbrr0l = 0xC4, kUbrr0h = 0xC5;
constexpr std::uint8_t kU2x0 = 1 << 1, kRxen0 = 1 << 4;

// simavr calls the flash module's ioctl with the module alone: find the board by its chip.
std::map<const avr_t *, NanoBootloader *> &boards()
{
    static std::map<const avr_t *, NanoBootloader *> registry;
    return registry;
}

// Rates within this of each other still read right: a byte's last sample stays in its bit.
constexpr double kRateTolerance = 0.04;

}  // namespace

NanoBootloader::NanoBootloader(AvrBoard &board, const MemoryImage &bootloader,
                               const MemoryImage &application)
    : m_board(board), m_avr(board.simulator())
{
    if (!m_avr) {
        m_error = "the board has no simulated chip";
        return;
    }
    if (!bootloader.empty() && bootloader.rbegin()->first >= kFlashSize) {
        m_error = "the bootloader runs past the end of the flash";
        return;
    }
    // The flash as a programmer leaves it: erased, then the two images.
    std::memset(m_avr->flash, 0xFF, kFlashSize);
    const std::uint32_t applicationEnd = bootloader.empty() ? kFlashSize : bootloader.begin()->first;
    for (const auto &[address, value] : application) {
        if (address >= applicationEnd) {
            m_error = "the application overlaps the bootloader";
            return;
        }
        m_avr->flash[address] = value;
    }
    for (const auto &[address, value] : bootloader)
        m_avr->flash[address] = value;
    m_avr->codeend = m_avr->flashend;
    m_avr->fuse[0] = kLowFuse;
    // Without a bootloader the chip starts at 0, as one programmed over ISP does.
    m_avr->fuse[1] = bootloader.empty() ? (kHighFuse | 0x01) : kHighFuse;
    m_avr->fuse[2] = kExtendedFuse;
    m_avr->reset_pc = resetAddress();

    for (avr_io_t *io = m_avr->io_port; io; io = io->next) {
        if (std::strcmp(io->kind, "flash") == 0)
            m_flashIo = io;
    }
    if (!m_flashIo) {
        m_error = "simavr's ATmega328P cannot program its flash";
        return;
    }
    boards()[m_avr] = this;
    m_spmControl = m_flashIo->ioctl;
    m_flashIo->ioctl = &NanoBootloader::spmControl;
    auto &reader = m_avr->io[AVR_DATA_TO_IO(kSpmcsr)].r;
    reader.c = &NanoBootloader::readSpmcsr;
    reader.param = this;

    // Powered up: the board's first start is a reset like any other, without EXTRF.
    m_board.restart();
    m_heldUntil = m_avr->cycle + AvrBoard::toCycles(kStartUpSeconds);
}

NanoBootloader::~NanoBootloader()
{
    if (m_flashIo && m_spmControl) {
        m_flashIo->ioctl = m_spmControl;
        m_avr->io[AVR_DATA_TO_IO(kSpmcsr)].r.c = nullptr;
        boards().erase(m_avr);
    }
}

std::uint32_t NanoBootloader::resetAddress() const
{
    if (m_avr && (m_avr->fuse[1] & 0x01))
        return 0;  // BOOTRST unprogrammed
    // BOOTSZ1:0 = 11, 10, 01, 00: 256, 512, 1024, 2048 words at the top of the flash.
    const unsigned words = 256u << (3 - ((m_avr ? m_avr->fuse[1] : kHighFuse) >> 1 & 3));
    return kFlashSize - 2 * words;
}

void NanoBootloader::restart()
{
    if (!m_error.empty())
        return;
    m_board.restart();
    avr_regbit_set(m_avr, m_avr->reset_flags.extrf);
    m_heldUntil = m_avr->cycle + AvrBoard::toCycles(kStartUpSeconds);
    m_busyUntil = 0;
}

double NanoBootloader::chipRate() const
{
    if (!m_avr || !(m_avr->data[kUcsr0b] & kRxen0))
        return 0;
    const unsigned divisor = ((m_avr->data[kUbrr0h] & 0x0F) << 8 | m_avr->data[kUbrr0l]) + 1;
    const unsigned perBit = (m_avr->data[kUcsr0a] & kU2x0) ? 8 : 16;
    return static_cast<double>(AvrBoard::kFrequency) / (perBit * divisor);
}

bool NanoBootloader::ratesAgree() const
{
    const double chip = chipRate();
    return m_lineRate <= 0 || chip <= 0 || std::abs(chip / m_lineRate - 1) <= kRateTolerance;
}

void NanoBootloader::send(std::string_view bytes)
{
    if (!m_error.empty() || m_avr->cycle < m_heldUntil)
        return;
    const double chip = chipRate();
    if (chip <= 0)
        return;  // nobody listens: the bytes pass the pin and are gone
    if (ratesAgree())
        m_board.send(bytes);
    else
        m_board.send(reclock(bytes, m_lineRate, chip));
}

std::string NanoBootloader::takeOutput()
{
    std::string bytes = m_board.takeOutput();
    const double chip = chipRate();
    if (bytes.empty() || ratesAgree() || chip <= 0)
        return bytes;
    return reclock(bytes, chip, m_lineRate);
}

bool NanoBootloader::runUntil(std::uint64_t cycle)
{
    if (!m_error.empty())
        return false;
    if (m_avr->cycle < m_heldUntil) {
        // In reset: the clock runs, the CPU does not.
        m_avr->cycle = std::min<std::uint64_t>(cycle, m_heldUntil);
        if (cycle <= m_heldUntil)
            return true;
    }
    return m_board.runUntil(cycle);
}

bool NanoBootloader::setFlash(const std::vector<std::uint8_t> &flash)
{
    if (!m_avr || flash.size() != kFlashSize)
        return false;
    std::memcpy(m_avr->flash, flash.data(), kFlashSize);
    return true;
}

std::vector<std::uint8_t> NanoBootloader::flash() const
{
    if (!m_avr)
        return {};
    return std::vector<std::uint8_t>(m_avr->flash, m_avr->flash + kFlashSize);
}

int NanoBootloader::spmControl(avr_io_t *io, std::uint32_t control, void *parameter)
{
    const auto found = boards().find(io->avr);
    if (found == boards().end())
        return -1;
    NanoBootloader &self = *found->second;
    if (control == AVR_IOCTL_FLASH_SPM) {
        const std::uint8_t spmcsr = io->avr->data[kSpmcsr];
        if ((spmcsr & kSpmen) && (spmcsr & (kPgers | kPgwrt))) {
            ++self.m_pageOperations;
            self.m_busyUntil = io->avr->cycle + AvrBoard::toCycles(kPageProgramSeconds);
        }
    }
    return self.m_spmControl(io, control, parameter);
}

std::uint8_t NanoBootloader::readSpmcsr(avr_t *avr, std::uint16_t address, void *self)
{
    auto *board = static_cast<NanoBootloader *>(self);
    // simavr keeps what a read returns as the register's value: the busy bits shown must go again.
    std::uint8_t value = avr->data[address];
    if (avr->cycle < board->m_busyUntil) {
        // SPMEN stays set, and the application section unreadable, until the page is done.
        value |= kSpmen | kRwwsb;
        board->m_busyShown = true;
    } else if (board->m_busyShown) {
        value &= static_cast<std::uint8_t>(~(kSpmen | kRwwsb));
        board->m_busyShown = false;
    }
    return value;
}

std::string NanoBootloader::reclock(std::string_view bytes, double sentBaud, double receiverBaud)
{
    if (bytes.empty() || sentBaud <= 0 || receiverBaud <= 0)
        return std::string(bytes);
    // The line's level at time t (in sent bit times): idle high, then each byte's ten bits.
    const double total = 10.0 * static_cast<double>(bytes.size());
    auto level = [&](double t) {
        if (t < 0 || t >= total)
            return true;
        const auto index = static_cast<std::size_t>(t / 10);
        const int bit = static_cast<int>(t - 10.0 * static_cast<double>(index));
        if (bit == 0)
            return false;
        if (bit == 9)
            return true;
        return ((static_cast<unsigned char>(bytes[index]) >> (bit - 1)) & 1) != 0;
    };
    // Edges lie on whole sent bits; the receiver's bit is this many of them.
    const double ratio = sentBaud / receiverBaud;
    std::string received;
    double t = 0;
    while (t < total) {
        // The next falling edge from t on: edges fall on whole sent bits.
        double edge = std::max(0.0, std::ceil(t));
        while (edge < total && !(level(edge - 0.5) && !level(edge + 0.5)))
            edge += 1;
        if (edge >= total)
            break;
        // A start bit that is high again at its middle was noise.
        if (level(edge + 0.5 * ratio)) {
            t = edge + 1;
            continue;
        }
        unsigned value = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (level(edge + (1.5 + bit) * ratio))
                value |= 1u << bit;
        }
        received += static_cast<char>(value);
        // Looks for the next start bit from the middle of the stop bit on.
        t = edge + 9.5 * ratio;
    }
    return received;
}

double terminalRate(int fd)
{
    termios2 settings{};
    if (::ioctl(fd, TCGETS2, &settings) != 0)
        return 0;
    return settings.c_ospeed;
}

}  // namespace stripmixer::firmware
