/*
 * Looks up a named symbol in a sketch's .elf and gives its data-space address, the form
 * AvrBoard::data() reads, or nothing if the file cannot be read or no data symbol has that name.
 */
#include "elf_symbols.h"

extern "C" {
#include <sim_avr.h>
#include <sim_elf.h>
}

#include <cstdarg>
#include <cstdlib>

namespace stripmixer::firmware {

namespace {
// The linker puts the data space at 0x800000 in the .elf's addresses.
constexpr std::uint32_t kDataOffset = 0x800000;

void quiet(avr_t *, const int, const char *, va_list) {}
}  // namespace

std::optional<std::uint16_t> dataAddress(const std::string &elfPath, const std::string &name)
{
    // Discards every simavr message, so a missing file only shows as the empty result.
    avr_global_logger_set(quiet);
    elf_firmware_t firmware{};
    if (elf_read_firmware(elfPath.c_str(), &firmware) != 0)
        return std::nullopt;
    std::optional<std::uint16_t> address;
    for (std::uint32_t i = 0; i < firmware.symbolcount; ++i) {
        const avr_symbol_t *symbol = firmware.symbol[i];
        // Only the first match counts, and only one at or above the offset, since lower addresses
        // lie outside the data space.
        if (!address && name == symbol->symbol && symbol->addr >= kDataOffset)
            address = static_cast<std::uint16_t>(symbol->addr - kDataOffset);
        // The loop keeps going after a match so that every symbol gets freed.
        std::free(firmware.symbol[i]);
    }
    std::free(firmware.symbol);
    std::free(firmware.flash);
    std::free(firmware.eeprom);
    std::free(firmware.fuse);
    std::free(firmware.lockbits);
    return address;
}

}  // namespace stripmixer::firmware
