#pragma once

// The serial conversation with the StripMixer_Effects_01 sketch: command codes, frames,
// answer codes and the waits the program keeps around each exchange.

#include "strip_protocol.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace stripmixer {

// Command codes (Cmd::), answer texts and limits are shared with the sketch.

// The sketch holds its frames in a 10-byte buffer; so does the program's transmit buffer.
inline constexpr std::size_t kMaxFrameLength = 10;
// One read takes at most this many bytes.
inline constexpr std::size_t kReadSize = 20;

// "50/"
std::string frame(int code);
// "82/150/"
std::string frame(int code, long argument);
// "92/12.5/": the argument already written out (only the strip length can carry a fraction).
std::string frame(int code, std::string_view argument);

// Answers are recognised by their first two characters.
namespace Answer {
// Not inline: the texts they view have internal linkage, one copy per source file.
constexpr std::string_view NumPixels = AnswerText::NumPixels;
constexpr std::string_view EffectDone = AnswerText::EffectDone;
constexpr std::string_view Identified = AnswerText::Identified;
constexpr std::string_view Done = AnswerText::Done;
constexpr std::string_view Unreadable = AnswerText::Unreadable;
// Signatures of other sketches the board may be running.
inline constexpr std::string_view TestSketch = "ET";
inline constexpr std::string_view Tm1638 = "TM";
inline constexpr std::string_view TestSketch2 = "AT";
inline constexpr std::string_view LightOrgan = "AL";
}  // namespace Answer

// What an answer is, by its first two characters.
enum class AnswerKind : unsigned {
    Signature = 1u << 0,   // "AC", or another sketch's "ET", "TM", "AT", "AL"
    NumPixels = 1u << 1,   // "NP"
    Done = 1u << 2,        // "OK"
    Refused = 1u << 3,     // "ER"
    EffectDone = 1u << 4,  // "RE"
    Other = 1u << 5,       // anything else: garbled, or no answer of the sketch's
};
using AnswerKinds = unsigned;
inline constexpr AnswerKinds operator|(AnswerKind a, AnswerKind b)
{
    return static_cast<AnswerKinds>(a) | static_cast<AnswerKinds>(b);
}
inline constexpr bool canHave(AnswerKinds kinds, AnswerKind kind)
{
    return (kinds & static_cast<AnswerKinds>(kind)) != 0;
}
AnswerKind answerKind(std::string_view code);

// The answers a frame can have: "90/" a signature, "91/" and "92/" "NP", an effect and "50/"
// "RE", the others "OK"; all but "90/" and "82/" may be refused with "ER". "82/" has none, or
// "OK" from a board that answers it: `optional` says its answer may not come at all.
struct FrameAnswers {
    AnswerKinds kinds = 0;
    bool optional = false;
};
FrameAnswers answersTo(std::string_view frame);

// The command code of a frame ("82/150/": 82), -1 when it has none.
int frameCode(std::string_view frame);
// The argument of a frame ("82/150/": 150), 0 when it has none.
long frameArgument(std::string_view frame);

// The caption of effect `code` as its button shows it ("Rainbow"); "" for no effect.
const char *effectName(int code);

// The code of the first answer in a text read from the board (a line end left over from an
// earlier answer skipped): what the board said to the frame the read was for.
std::string_view firstAnswerCode(std::string_view text);

// Seconds waited after sending, before the read.
namespace Wait {
inline constexpr double BeforeIdentify = 2.0;       // with events, before "90/"
inline constexpr double HandshakeNumPixels = 0.2;   // "91/" after identification
inline constexpr double HandshakeColor = 0.1;       // "20/", "21/" after identification
inline constexpr double HandshakeBlue = 0.5;        // "22/" after identification
inline constexpr double HandshakeReset = 1.0;       // "50/" after identification
inline constexpr double HandshakeDelay = 0.1;       // "80/" after identification
inline constexpr double NumPixels = 1.0;            // "91/" and "92/" buttons, with events
inline constexpr double Color = 0.1;                // "20/" "21/" "22/" from the mixer and pixels
inline constexpr double ShowColor = 1.0;            // "10/"
inline constexpr double Pixel = 0.1;                // "11/"
inline constexpr double Reset = 1.0;                // "50/"
inline constexpr double Delay = 1.0;                // "80/" from the speed slider
inline constexpr double Effect = 1.0;               // an effect button's frame
inline constexpr double AllAnimationsEffect = 2.0;  // each frame of "All Animations"
inline constexpr double CheckInterface = 2.0;       // the one-shot check after connecting
}  // namespace Wait

// How long reads go on. USB serial adapters hand answers over when their latency timer runs
// out (16 ms on common chips) or as bytes trickle in, so an answer may come in pieces.
namespace ReadBound {
// A read that holds part of an answer (no line end yet) goes on until the line end, or until
// this long has passed without a byte.
inline constexpr double PartialAnswer = 0.05;
// The board's answer to "90/" may take this long to come whole.
inline constexpr double Identify = 0.5;
// What one reading takes in at most, so a line that never ends cannot keep it going.
inline constexpr std::size_t MaxText = 256;
}  // namespace ReadBound

// How long an effect run waits for the board's "RE" before it gives the step up: the effect's
// own length from the sketch's step counts and times, a share of that, and a fixed margin.
namespace RunBound {
inline constexpr double MarginShare = 0.1;
inline constexpr double Margin = 2.0;
// A Break ends a wait at once when the board has been silent this long: it may have restarted.
inline constexpr double SilenceBeforeBreak = 3.0;
}  // namespace RunBound

// How long effect `code` plays on the board at this delay ("80/") and strip length; 0 for a
// code that is no effect.
double effectSeconds(int code, int delay, int numPixels);
// The longest an effect run waits for an "RE" when the board has `seconds` of effects to play.
double effectAllowance(double seconds);

// The one way numbers are read from text: leading blanks are skipped, an optional sign, digits
// and one decimal point are taken, and reading stops at the first character that cannot
// continue the number. No digits give 0.
double leadingNumber(std::string_view text);

// A number as the program writes it into frames and labels: plain decimal, no blanks, no
// leading zero before a decimal point (12, 12.5, .5).
std::string formatNumber(double value);

}  // namespace stripmixer
