#pragma once

// Transcript and log lines stay one line each, whatever bytes came over the line: CR, LF, the
// backslash and every byte outside printable ASCII are written as escapes.

#include <string>
#include <string_view>

namespace stripmixer {

std::string printable(std::string_view text);

}  // namespace stripmixer
