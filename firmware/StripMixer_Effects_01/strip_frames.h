#pragma once

// How the sketch reads frames out of the byte stream: its number reader, and where each frame
// ends, which the sketch's receiver follows for every byte that arrives, even one with no room
// left to keep, so that a frame cut by a full buffer is dropped whole and never joined to the
// next. The simulated board follows the same. C++11, no library.

#include <stdint.h>

#include "strip_effects.h"
#include "strip_protocol.h"

namespace stripmixer {
namespace frames {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A whole token of 1 … 9 digits (where `allowFraction`, also a decimal point and more digits),
// blanks around it allowed; gives the integer part.
inline bool readNumber(const char *token, uint8_t length, bool allowFraction, uint32_t &value)
{
    uint8_t begin = 0, end = length;
    while (begin < end && isBlank(token[begin]))
        ++begin;
    while (end > begin && isBlank(token[end - 1]))
        --end;
    uint8_t digits = 0;
    bool point = false;
    value = 0;
    for (uint8_t i = begin; i < end; ++i) {
        const char c = token[i];
        if (c >= '0' && c <= '9') {
            if (!point) {
                ++digits;
                value = (value << 3) + (value << 1) + uint8_t(c - '0');
            }
        } else if (c == '.' && allowFraction && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits > 0 && digits <= 9;
}

// Follows the stream as the sketch's reader does, without acting on it, a byte at a time and
// cheaply (the receiver runs it in its interrupt). A frame is a code and its slash, and for the
// codes that take one a number and its slash; a token longer than the sketch's buffer ends its
// frame at its own slash. A code reads as readNumber() reads it. Zero-initialised.
struct FrameEnds {
    uint16_t code;  // up to 1000, which no code reaches
    uint8_t length;
    uint8_t digits;
    bool unreadable;
    bool afterDigits;  // a blank came after the digits: no more may come
    bool skipping;
    bool awaitingArgument;

    // True when `byte` ends a frame: the next byte starts a new one.
    bool take(char byte)
    {
        if (skipping) {
            if (byte != '/')
                return false;
            skipping = false;
            return true;
        }
        if (byte != '/') {
            if (length == kMaxTokenLength) {
                skipping = true;
                awaitingArgument = false;
                startToken();
                return false;
            }
            ++length;
            if (awaitingArgument) {
            } else if (isBlank(byte)) {
                afterDigits = digits > 0;
            } else if (byte >= '0' && byte <= '9' && !afterDigits) {
                ++digits;
                code = uint16_t(code * 10 + uint8_t(byte - '0'));
                if (code > 1000)
                    code = 1000;
            } else {
                unreadable = true;
            }
            return false;
        }
        bool ends = true;
        if (awaitingArgument) {
            awaitingArgument = false;
        } else if (!unreadable && digits > 0 && digits <= 9 && effects::isKnownCode(long(code))
                   && takesArgument(int(code))) {
            awaitingArgument = true;
            ends = false;
        }
        startToken();
        return ends;
    }

    void startToken()
    {
        code = 0;
        length = 0;
        digits = 0;
        unreadable = false;
        afterDigits = false;
    }
};

}  // namespace frames
}  // namespace stripmixer
