#pragma once

// Where a variable of the sketch lives, read from its .elf's symbols: tests and benchmarks read
// what the sketch recorded (AvrBoard::data) without a protocol of their own.

#include <cstdint>
#include <optional>
#include <string>

namespace stripmixer::firmware {

// The data-space address (as AvrBoard::data takes it) of the variable `name` in `elfPath`.
std::optional<std::uint16_t> dataAddress(const std::string &elfPath, const std::string &name);

}  // namespace stripmixer::firmware
