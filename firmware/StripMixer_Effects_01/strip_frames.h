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

// Reads a token a byte at a time: 1 … 9 digits (where `allowFraction`, also a decimal point and
// more digits), blanks around it allowed; gives the integer part. Between two bytes on the line
// there is time to spare, after the slash there is none.
struct NumberReader {
    enum State : uint8_t { Before, Digits, Fraction, After, Unreadable };
    uint32_t value;
    uint8_t digits;
    uint8_t state;
    bool allowFraction;

    void start(bool fraction)
    {
        value = 0;
        digits = 0;
        state = Before;
        allowFraction = fraction;
    }

    void take(char c)
    {
        if (isBlank(c)) {
            if (state == Digits || state == Fraction)
                state = After;
        } else if (c >= '0' && c <= '9') {
            if (state == Before || state == Digits) {
                state = Digits;
                if (digits < 10)
                    ++digits;
                value = (value << 3) + (value << 1) + uint8_t(c - '0');
            } else if (state != Fraction) {
                state = Unreadable;
            }
        } else if (c == '.' && allowFraction && (state == Before || state == Digits)) {
            state = Fraction;
        } else {
            state = Unreadable;
        }
    }

    bool result(uint32_t &out) const
    {
        out = value;
        return state != Unreadable && digits > 0 && digits <= 9;
    }
};

// Follows the stream as the sketch's reader does, without acting on it, a byte at a time and
// cheaply (the receiver runs it in its interrupt). A frame is a code and its slash, and for the
// codes that take one a number and its slash; a token longer than the sketch's buffer ends its
// frame at its own slash. A code reads as NumberReader reads it. Zero-initialised.
struct FrameEnds {
    uint16_t code;  // up to 1000, which no code reaches
    uint8_t length;
    uint8_t digits;
    bool unreadable;
    bool afterDigits;  // a blank came after the digits: no more may come
    bool skipping;
    bool awaitingArgument;

    // True when `byte` ends a frame: the next byte starts a new one.
    STRIP_ALWAYS_INLINE bool take(char byte)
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
        } else if (!unreadable && digits > 0 && digits <= 9 && takesArgument(int(code))) {
            // Only known codes take an argument.
            awaitingArgument = true;
            ends = false;
        }
        startToken();
        return ends;
    }

    STRIP_ALWAYS_INLINE void startToken()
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
