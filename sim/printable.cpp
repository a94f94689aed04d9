/*
 * Escapes CR, LF, backslash and every byte outside printable ASCII so any text shows on one line;
 * for example, byte 0x07 becomes \x07.
 */
#include "printable.h"

#include <cstdio>

namespace stripmixer {

std::string printable(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            // The backslash is doubled so the escapes stay unambiguous.
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace stripmixer
