#pragma once

// Intel HEX, as avr-objcopy writes it and avrdude reads it: data records (00), the end record
// (01) and the segment/linear address records (02, 04).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace stripmixer::firmware {

// The bytes an image puts into memory, by address; addresses it leaves alone are absent.
using MemoryImage = std::map<std::uint32_t, std::uint8_t>;

// Reads `path`. On failure returns false with the reason in `error`.
bool readIntelHex(const std::string &path, MemoryImage &image, std::string &error);
// The same for the file's text.
bool parseIntelHex(const std::string &text, MemoryImage &image, std::string &error);

// `image` laid into `size` bytes of erased memory (0xFF).
std::vector<std::uint8_t> layOut(const MemoryImage &image, std::size_t size);

}  // namespace stripmixer::firmware
