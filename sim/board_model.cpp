#include "board_model.h"

#include "protocol.h"
#include "strip_effects.h"

#include <algorithm>
#include <cmath>

namespace stripmixer {

namespace {

using EffectKind = BoardModel::EffectKind;

EffectKind effectKind(int code)
{
    return static_cast<EffectKind>(effects::kindOf(code));
}
static_assert(static_cast<int>(EffectKind::None) == effects::None);
static_assert(static_cast<int>(EffectKind::TheaterChaseRainbow) == effects::TheaterChaseRainbow);

effects::Kind sharedKind(EffectKind kind)
{
    return static_cast<effects::Kind>(kind);
}

// The sketch's own step counts and step times.
int effectSteps(EffectKind kind, int numPixels)
{
    return effects::steps(sharedKind(kind), numPixels);
}

Rgb fromShared(effects::Colour c)
{
    return {c.r, c.g, c.b};
}

effects::Colour toShared(Rgb c)
{
    return {c.r, c.g, c.b};
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A whole token of digits (and, where allowed, one decimal point with digits before it).
// Anything else is unreadable; the value is the integer part.
std::optional<long> readNumber(std::string_view token, bool allowFraction)
{
    token = trimmed(token);
    std::size_t digits = 0;
    bool point = false;
    for (char c : token) {
        if (c >= '0' && c <= '9') {
            if (!point)
                ++digits;
        } else if (c == '.' && allowFraction && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || digits > 9)
        return std::nullopt;
    return static_cast<long>(std::floor(leadingNumber(token)));
}

constexpr std::size_t kMaxRecordedFrame = 40;

// The sketch's timing on the line and the strip, as it measures on the simulated chip: a frame
// starts this long after the slash of the command that writes it (a fill of the strip first
// adds its loop), each LED takes 30 µs, and the line stays low the latch time between frames.
constexpr double kCycle = 1.0 / (effects::kCyclesPerMicro * 1e6);
constexpr double kFrameLead = 19e-6;
constexpr double kFillLead = 4e-6, kFillPerLed = 0.8e-6;
constexpr double kLedTime = effects::kFrameCyclesPerLed * kCycle;
constexpr double kLatchTime = effects::kLatchCycles * kCycle;
// The sketch waits while its answer goes out, a byte at a time at the baud rate the chip really
// runs (115200 set as the Arduino core sets it: 2.1 % fast). After a frame it does not answer,
// it stores the bytes that came during the frame and reads on: the next command comes this
// much later.
constexpr double kAnswerByteTime = 10 * 8.0 * 17 / 16e6;
constexpr double kAfterFrame = 61e-6;

}  // namespace

BoardModel::BoardModel(BoardOptions options)
    : m_options(std::move(options))
{
    m_options.numPixels = std::clamp(m_options.numPixels, 1, kMaxPixels);
    m_options.historyLimit = std::max<std::size_t>(m_options.historyLimit, 1);
    if (!(m_options.timeScale >= 0))  // also catches NaN
        m_options.timeScale = 1.0;
    m_leds.assign(static_cast<std::size_t>(m_options.numPixels), Rgb{});
    m_planned.numPixels = m_options.numPixels;
    // The sketch's start-up frame: every LED a strip may have, dark.
    m_latched.assign(static_cast<std::size_t>(kMaxPixels), Rgb{});
}

double BoardModel::effectDuration(int code, int delay, int numPixels)
{
    const EffectKind kind = effectKind(code);
    if (kind == EffectKind::None)
        return 0;
    return effects::effectSeconds(sharedKind(kind), delay, numPixels);
}

std::optional<double> BoardModel::effectEnd() const
{
    if (m_effect == EffectKind::None || m_commands.empty())
        return std::nullopt;
    return m_commands.front().effectEnd;
}

void BoardModel::receive(std::string_view bytes, double now)
{
    advance(now);
    // A write of many frames does not land at once: each byte takes its time on the wire.
    double arrival = std::max(m_now, m_wireFreeAt);
    for (char byte : bytes) {
        arrival += kByteTime;
        const bool frameEnds = m_frameEnds.take(byte);
        if (m_dropping) {
            ++m_dropped;
            m_dropping = !frameEnds;
            continue;
        }
        while (!m_bufferedUntil.empty() && m_bufferedUntil.front() <= arrival)
            m_bufferedUntil.pop_front();
        if (m_bufferedUntil.size() >= kReceiveBufferSize) {
            // The whole frame goes, never joined to what comes after.
            ++m_dropped;
            m_dropping = !frameEnds;
            lose();
            continue;
        }
        const double taken = std::max(arrival, m_busyUntil);
        if (taken > arrival)
            m_bufferedUntil.push_back(taken);
        m_lastArrival = arrival;
        m_lastTaken = taken;
        consume(byte, arrival, taken);
    }
    m_wireFreeAt = arrival;
}

void BoardModel::restart()
{
    // The sketch keeps its strip length in EEPROM: the one thing a restart does not forget.
    BoardOptions options = m_options;
    options.numPixels = numPixels();
    BoardModel fresh(options);
    fresh.m_now = m_now;
    fresh.m_wireFreeAt = m_now;
    fresh.m_transcript = std::move(m_transcript);
    fresh.m_transcriptCount = m_transcriptCount;
    fresh.m_frames = std::move(m_frames);
    fresh.m_dropped = m_dropped;
    *this = std::move(fresh);
}

void BoardModel::record(TranscriptEntry entry)
{
    m_transcript.push_back(std::move(entry));
    ++m_transcriptCount;
    while (m_transcript.size() > m_options.historyLimit)
        m_transcript.pop_front();
}

void BoardModel::consume(char byte, double arrival, double time)
{
    if (m_frameText.size() < kMaxRecordedFrame)
        m_frameText += byte;

    if (m_skipping) {
        // The rest of an over-long token, already answered.
        if (byte == '/') {
            m_skipping = false;
            m_frameText.clear();
        }
        return;
    }

    if (byte != '/') {
        m_token += byte;
        if (m_token.size() > kMaxTokenLength) {
            // More than the sketch's buffer holds: answer at once rather than leave the program
            // waiting for a slash that may never come.
            m_frameText += "...";
            answerUnreadable(arrival, time);
            m_skipping = true;
        }
        return;
    }

    const std::string token = std::move(m_token);
    m_token.clear();
    if (m_pendingCode < 0) {
        const std::optional<long> code = readNumber(token, false);
        if (!code || !effects::isKnownCode(static_cast<long>(*code))) {
            answerUnreadable(arrival, time);
            return;
        }
        if (takesArgument(static_cast<int>(*code))) {
            m_pendingCode = static_cast<int>(*code);
            return;
        }
        schedule(static_cast<int>(*code), 0, arrival, time);
        return;
    }

    const int code = m_pendingCode;
    m_pendingCode = -1;
    const std::optional<long> argument = readNumber(token, code == Cmd::SetNumPixels);
    long low = 0, high = kMaxComponent;
    if (code == Cmd::SetPixel)
        high = m_planned.numPixels - 1;
    else if (code == Cmd::Delay)
        high = kMaxDelay;
    else if (code == Cmd::SetNumPixels)
        low = kMinPixels, high = kMaxPixels;
    if (!argument || *argument < low || *argument > high) {
        answerUnreadable(arrival, time);
        return;
    }
    schedule(code, *argument, arrival, time);
}

void BoardModel::lose()
{
    // As the sketch, when it reaches the last byte kept before the loss: what it read of the cut
    // frame goes too, and one "ER" answers the loss, however many frames it took.
    m_token.clear();
    m_pendingCode = -1;
    m_skipping = false;
    if (m_answeredSinceLoss) {
        m_frameText += "...";
        answerUnreadable(m_lastArrival, std::max(m_lastTaken, m_busyUntil));
    }
    m_frameText.clear();
    m_answeredSinceLoss = false;
}

StripFrame BoardModel::stripFrame() const
{
    StripFrame frame;
    frame.leds.assign(m_latched.begin(), m_latched.begin() + static_cast<std::ptrdiff_t>(m_leds.size()));
    std::uint32_t wireSum = 0;
    for (const Rgb &led : frame.leds)
        wireSum += led.r + led.g + led.b;
    frame.milliamps = static_cast<int>(power::milliamps(wireSum, static_cast<std::uint16_t>(frame.leds.size())));
    frame.limited = m_lastFrameLimited;
    return frame;
}

void BoardModel::sendFrame(int count)
{
    // The sketch's LEDs past its strip's end are dark.
    const auto colour = [&](int i) { return i < numPixels() ? m_leds[static_cast<std::size_t>(i)] : Rgb{}; };
    std::uint32_t colourSum = 0;
    for (int i = 0; i < count; ++i)
        colourSum += colour(i).r + colour(i).g + colour(i).b;
    const auto brightness = static_cast<std::uint8_t>(std::clamp(m_brightness, 0, 255));
    const std::uint16_t scale =
        power::frameScale(colourSum, static_cast<std::uint16_t>(count), brightness,
                          static_cast<std::uint16_t>(std::clamp(m_options.budgetMilliamps, 0, 65535)));
    for (int i = 0; i < count; ++i) {
        const Rgb c = colour(i);
        m_latched[static_cast<std::size_t>(i)] = {power::onWire(c.r, scale), power::onWire(c.g, scale),
                                                  power::onWire(c.b, scale)};
    }
    m_lastFrameLimited = scale < brightness + 1;
}

void BoardModel::recordFrame(double arrival)
{
    m_answeredSinceLoss = true;
    m_frames.push_back(m_frameText);
    while (m_frames.size() > m_options.historyLimit)
        m_frames.pop_front();
    record({arrival, true, std::move(m_frameText)});
    m_frameText.clear();
}

void BoardModel::answerUnreadable(double arrival, double time)
{
    recordFrame(arrival);
    m_token.clear();
    m_pendingCode = -1;
    m_busyUntil = time + kProcessingTime;
    scheduleAnswer(AnswerText::Unreadable, m_busyUntil);
}

void BoardModel::schedule(int code, long argument, double arrival, double time)
{
    recordFrame(arrival);

    Settings &s = m_planned;
    const int lengthBefore = s.numPixels;
    switch (code) {
    case Cmd::Red:
        s.color.r = static_cast<std::uint8_t>(argument);
        break;
    case Cmd::Green:
        s.color.g = static_cast<std::uint8_t>(argument);
        break;
    case Cmd::Blue:
        s.color.b = static_cast<std::uint8_t>(argument);
        break;
    case Cmd::Delay:
        s.delay = static_cast<int>(argument);
        break;
    case Cmd::Brightness:
        s.brightness = static_cast<int>(argument);
        break;
    case Cmd::SetNumPixels:
        s.numPixels = static_cast<int>(argument);
        break;
    default:
        break;
    }

    Command command;
    command.start = time;
    command.effectEnd = time;
    command.code = code;
    command.argument = argument;
    command.after = s;

    double answerTime = time + kProcessingTime;
    // Until the sketch takes the next command: its frame, then its answer.
    double busyUntil = time;
    std::string answer;
    if (effectKind(code) != EffectKind::None) {
        // The sketch's schedule: on a board that was free, from the frame's end by its own table;
        // after a command it was still busy with, from the moment it gets to it; and never before
        // the latch after the last frame. Its steps keep their period from the first.
        const effects::Kind kind = effects::kindOf(code);
        const int n = s.numPixels;
        const double c = kCycle * m_options.timeScale;
        const double frame = effects::kFrameCyclesPerLed * double(n) * c;
        const double draw = effects::drawCycles(kind, n) * c;
        const double freeBoard = arrival + timing::kEffectOverheadCycles * c + draw + frame;
        command.firstFrame = std::max({freeBoard, time + draw + frame, m_frameOut + kLatchTime + frame});
        const int steps = effects::steps(kind, n);
        m_frameOut = command.firstFrame + (steps - 1) * effects::framePeriodCycles(kind, s.delay, n) * c;
        // The sketch answers as its last step's wait ends.
        command.effectEnd =
            m_frameOut + effects::longest(effects::stepWaitCycles(kind, s.delay), timing::kFrameTailCycles) * c;
        answerTime = command.effectEnd;
        busyUntil = command.effectEnd;
        answer = AnswerText::EffectDone;
    } else {
        switch (code) {
        case Cmd::Reset:
            answer = AnswerText::EffectDone;
            break;
        case Cmd::Identify:
            if (!m_options.silent)
                answer = m_options.signature;
            break;
        case Cmd::GetNumPixels:
        case Cmd::SetNumPixels:
            answer = AnswerText::NumPixels + std::to_string(s.numPixels);
            break;
        case Cmd::Brightness:
            if (m_options.answerBrightness)
                answer = AnswerText::Done;
            break;
        default:
            answer = AnswerText::Done;
            break;
        }
        const int count = s.numPixels;
        switch (code) {
        case Cmd::ShowColor:
        case Cmd::Reset:
            busyUntil = frameOut(time, count, kFrameLead + kFillLead + kFillPerLed * count);
            break;
        case Cmd::SetPixel:
        case Cmd::Brightness:
            busyUntil = frameOut(time, count, kFrameLead);
            break;
        case Cmd::SetNumPixels:
            if (count < lengthBefore)
                busyUntil = frameOut(time, lengthBefore, kFrameLead);
            break;
        default:
            break;
        }
        if (!answer.empty())
            busyUntil += kAnswerByteTime * double(answer.size() + 2);
        else if (busyUntil > time)
            busyUntil += kAfterFrame;
    }
    m_commands.push_back(command);
    m_busyUntil = busyUntil;
    if (!answer.empty())
        scheduleAnswer(answer, answerTime);
}

// Plans a frame of `count` LEDs that the sketch starts `lead` after `time`, or once the latch
// after the frame before is over; gives when it has gone out.
double BoardModel::frameOut(double time, int count, double lead)
{
    m_frameOut = std::max(time + lead, m_frameOut + kLatchTime) + kLedTime * count;
    return m_frameOut;
}

void BoardModel::scheduleAnswer(std::string_view text, double time)
{
    double t = std::max(time, m_lastByteTime + kByteTime);
    const double start = t;
    std::string bytes(text);
    bytes += "\r\n";
    for (char byte : bytes) {
        m_output.push_back({t, byte});
        m_lastByteTime = t;
        t += kByteTime;
    }
    m_pendingTranscript.push_back({{start, false, std::string(text)}, m_lastByteTime});
}

void BoardModel::advance(double now)
{
    if (now > m_now)
        m_now = now;

    while (!m_commands.empty() && m_commands.front().start <= m_now) {
        Command &command = m_commands.front();
        if (!command.begun) {
            begin(command);
            command.begun = true;
        }
        if (m_effect != EffectKind::None) {
            if (m_now < command.effectEnd) {
                render(command, m_now - command.start);
                break;
            }
            render(command, command.effectEnd - command.start);
            m_effect = EffectKind::None;
            m_effectBase.clear();
        }
        m_commands.pop_front();
    }

    while (!m_pendingTranscript.empty() && m_pendingTranscript.front().sent <= m_now) {
        record(std::move(m_pendingTranscript.front().entry));
        m_pendingTranscript.pop_front();
    }
}

void BoardModel::begin(Command &command)
{
    m_color = command.after.color;
    m_brightness = command.after.brightness;
    m_delay = command.after.delay;
    const int count = command.after.numPixels;
    if (command.code == Cmd::SetNumPixels && count < numPixels()) {
        // The LEDs past the new end go dark in one frame of the old length, within the budget
        // for it; a longer strip gets no frame.
        std::fill(m_leds.begin() + count, m_leds.end(), Rgb{});
        sendFrame(numPixels());
    }
    m_leds.resize(static_cast<std::size_t>(count), Rgb{});

    switch (command.code) {
    case Cmd::ShowColor:
        std::fill(m_leds.begin(), m_leds.end(), m_color);
        sendFrame(count);
        break;
    case Cmd::SetPixel:
        m_leds[static_cast<std::size_t>(command.argument)] = m_color;
        sendFrame(count);
        break;
    case Cmd::Reset:
        std::fill(m_leds.begin(), m_leds.end(), Rgb{});
        sendFrame(count);
        break;
    case Cmd::Brightness:
        sendFrame(count);
        break;
    default:
        m_effect = effectKind(command.code);
        m_effectCode = command.code;
        m_effectStep = -1;
        if (m_effect != EffectKind::None)
            m_effectBase = m_leds;
        break;
    }
}

void BoardModel::render(const Command &command, double elapsed)
{
    const int n = static_cast<int>(m_leds.size());
    const int steps = effectSteps(m_effect, n);
    if (steps <= 0)
        return;
    // The sketch's schedule: its first frame as planned, then one frame each period (under the
    // time scale).
    const effects::Kind kind = sharedKind(m_effect);
    const double cycle = m_options.timeScale / (effects::kCyclesPerMicro * 1e6);
    const double firstEnd = command.firstFrame - command.start;
    const double period = effects::framePeriodCycles(kind, command.after.delay, n) * cycle;
    if (elapsed < firstEnd && elapsed < command.effectEnd - command.start)
        return;
    int step = steps - 1;
    if (period > 0 && elapsed < command.effectEnd - command.start)
        step = std::clamp(static_cast<int>((elapsed - firstEnd) / period), 0, steps - 1);
    if (step == m_effectStep)
        return;
    m_effectStep = step;

    const effects::Colour color = effects::effectColour(command.code, toShared(command.after.color));
    for (int i = 0; i < n; ++i) {
        Rgb &led = m_leds[static_cast<std::size_t>(i)];
        const Rgb before = m_effect == EffectKind::BottomTop ? m_effectBase[static_cast<std::size_t>(i)] : led;
        led = fromShared(effects::pixel(sharedKind(m_effect), static_cast<std::uint8_t>(i),
                                        static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(step),
                                        effects::stepHue(step, steps), color, toShared(before)));
    }
    sendFrame(n);
}

std::string BoardModel::takeOutput(double now, std::size_t max)
{
    advance(now);
    std::string bytes;
    while (!m_output.empty() && m_output.front().time <= m_now && bytes.size() < max) {
        bytes += m_output.front().byte;
        m_output.pop_front();
    }
    return bytes;
}

std::optional<double> BoardModel::nextOutputTime() const
{
    if (m_output.empty())
        return std::nullopt;
    return m_output.front().time;
}

}  // namespace stripmixer
