/*
 * Builds the command frames sent to the board as decimal fields that each end in a slash, and
 * recognises the board's answers by their first two characters. frameCode and frameArgument take a
 * frame apart again, and answersTo uses frameCode and the effects table to pick which answer kinds
 * a frame may get. Effect lengths are turned into the time a run waits for "RE". leadingNumber and
 * formatNumber are the one way numbers are read from text and written into frames and labels.
 */
#include "protocol.h"

#include "strip_effects.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace stripmixer {

std::string frame(int code)
{
    return std::to_string(code) + '/';
}

std::string frame(int code, long argument)
{
    return frame(code) + std::to_string(argument) + '/';
}

std::string frame(int code, std::string_view argument)
{
    std::string text = frame(code);
    text += argument;
    text += '/';
    return text;
}

std::string_view firstAnswerCode(std::string_view text)
{
    // Line ends left from an earlier answer are skipped, so "\r\nRE\r\n" gives "RE". Text made
    // only of line ends gives an empty view, which answerKind calls Other.
    const std::size_t start = text.find_first_not_of("\r\n");
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, 2);
}

AnswerKind answerKind(std::string_view code)
{
    if (code == Answer::NumPixels)
        return AnswerKind::NumPixels;
    if (code == Answer::Done)
        return AnswerKind::Done;
    if (code == Answer::Unreadable)
        return AnswerKind::Refused;
    if (code == Answer::EffectDone)
        return AnswerKind::EffectDone;
    if (code == Answer::Identified || code == Answer::TestSketch || code == Answer::Tm1638
        || code == Answer::TestSketch2 || code == Answer::LightOrgan)
        return AnswerKind::Signature;
    return AnswerKind::Other;
}

int frameCode(std::string_view frame)
{
    const std::size_t slash = frame.find('/');
    // A slash first, as in "/5/", means there are no digits to read.
    if (slash == 0 || slash == std::string_view::npos)
        return -1;
    int code = 0;
    for (const char c : frame.substr(0, slash)) {
        // The bound is tested before each multiplication, so the int cannot overflow: "12345/"
        // stops at its fifth digit, with code 1234, and gives -1.
        if (c < '0' || c > '9' || code > 1000)
            return -1;
        code = code * 10 + (c - '0');
    }
    return code;
}

long frameArgument(std::string_view frame)
{
    const std::size_t slash = frame.find('/');
    if (slash == std::string_view::npos)
        return 0;
    // leadingNumber stops at the next slash, so "82/150/" gives 150. The cast cuts off a fraction:
    // "92/12.5/" gives 12.
    return static_cast<long>(leadingNumber(frame.substr(slash + 1)));
}

FrameAnswers answersTo(std::string_view frame)
{
    const AnswerKinds refused = static_cast<AnswerKinds>(AnswerKind::Refused);
    switch (const int code = frameCode(frame)) {
    case Cmd::Identify: return {static_cast<AnswerKinds>(AnswerKind::Signature), false};
    case Cmd::GetNumPixels:
    case Cmd::SetNumPixels: return {AnswerKind::NumPixels | AnswerKind::Refused, false};
    // A brightness frame is the only one marked optional, and it can never be answered "ER".
    case Cmd::Brightness: return {static_cast<AnswerKinds>(AnswerKind::Done), true};
    case Cmd::Reset: return {AnswerKind::EffectDone | AnswerKind::Refused, false};
    case Cmd::Red:
    case Cmd::Green:
    case Cmd::Blue:
    case Cmd::ShowColor:
    case Cmd::SetPixel:
    case Cmd::Delay: return {AnswerKind::Done | AnswerKind::Refused, false};
    default:
        // Codes not listed above are looked up in the effects table. A code that is no effect can
        // only be refused.
        if (effects::kindOf(code) != effects::None)
            return {AnswerKind::EffectDone | AnswerKind::Refused, false};
        return {refused, false};
    }
}

const char *effectName(int code)
{
    switch (code) {
    case Cmd::EffectBottomTopRed: return "Bottom Top Red";
    case Cmd::EffectBottomTopGreen: return "Bottom Top Green";
    case Cmd::EffectBottomTopBlue: return "Bottom Top Blue";
    case Cmd::EffectTheaterChaseWhite: return "TheaterChase White";
    case Cmd::EffectTheaterChaseRed: return "TheaterChase Red";
    case Cmd::EffectTheaterChaseBlue: return "TheaterChase Blue";
    case Cmd::EffectRainbow: return "Rainbow";
    case Cmd::EffectRainbowCycle: return "RainbowCycle";
    case Cmd::EffectTheaterChaseRainbow: return "TheaterChaseRainbow";
    case Cmd::EffectBottomTopRgb: return "Bottom Top RGB";
    case Cmd::EffectBottomTopRandom: return "Bottom Top RGB RND";
    default: return "";
    }
}

double effectSeconds(int code, int delay, int numPixels)
{
    const effects::Kind kind = effects::kindOf(code);
    if (kind == effects::None)
        return 0;
    return effects::effectSeconds(kind, delay, numPixels);
}

double effectAllowance(double seconds)
{
    // For example, 10 s of effects gives 10 × 1.1 + 2 = 13 s.
    return seconds * (1 + RunBound::MarginShare) + RunBound::Margin;
}

namespace {
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
}  // namespace

double leadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    // Copy digits and one point; from_chars then converts without the C locale's say.
    std::string number;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i]))
            number += text[i];
        else if (text[i] == '.' && !point)
            point = true, number += '.';
        else
            break;
    }
    // An empty string, or a lone ".", reads as 0, and so does "-" on its own.
    if (number.find_first_of("0123456789") == std::string::npos)
        return 0.0;

    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too many digits for a double: a whole part that is not all zeros is too large, and
        // reads as the largest number there is; otherwise it is too small, and reads as 0.
        const std::size_t whole = number.find('.');
        const std::string_view integer(number.data(), whole == std::string::npos ? number.size() : whole);
        // For example, 400 nines in a row read as the largest double, while ".000…1" with 400
        // zeros reads as 0.
        value = integer.find_first_not_of('0') != std::string_view::npos
                    ? std::numeric_limits<double>::max()
                    : 0.0;
    }
    return negative ? -value : value;
}

std::string formatNumber(double value)
{
    // NaN and the infinities are written as "0".
    if (!std::isfinite(value))
        return "0";
    // A whole number below 1e15 is written with no point, so 12.0 gives "12".
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));

    // Up to 15 significant digits, like the runtime's display format, but always written out in
    // plain decimal: a label or a frame never shows an exponent.
    char buffer[64];
    // %.14e gives 15 significant digits in one fixed shape. For example, 12.5 gives
    // "1.25000000000000e+01", which splits at the 'e' into its digits and an exponent of 1.
    std::snprintf(buffer, sizeof buffer, "%.14e", value);
    const std::string_view text = buffer;
    const std::size_t e = text.find('e');
    const int exponent = std::atoi(buffer + e + 1);
    std::string digits;
    for (char c : text.substr(0, e))
        if (isDigit(c))
            digits += c;
    // Trailing zeros are dropped, so 12.5 keeps the digits "125".
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = value < 0 ? "-" : "";
    const int length = static_cast<int>(digits.size());
    // All the digits sit before the point. For example, 1.5e20 has digits "15" and exponent 20, so
    // it is written as "15" followed by 19 zeros.
    if (exponent >= length - 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent - (length - 1)), '0');
    } else if (exponent >= 0) {
        // The point falls inside the digits. For 12.5 the exponent is 1, giving "12", ".", "5".
        out += digits.substr(0, static_cast<std::size_t>(exponent) + 1);
        out += '.';
        out += digits.substr(static_cast<std::size_t>(exponent) + 1);
    } else {
        // The value is below 1. For 0.05 the digits are "5" and the exponent is -2, which gives
        // "." plus one zero plus "5", so ".05".
        out += '.';
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    }
    return out;
}

}  // namespace stripmixer
