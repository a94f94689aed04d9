// What the link does for the window in more than one frame: colours, pixels, effect runs, and
// the one recovery after a lost step or an unanswered frame.
//
// A run waits for the board's answer to each effect with window events running, so other
// handlers run in the middle of it. Any of them may close the port (Disconnect, a board found
// gone): a run then ends at once, reading and writing nothing more.

#include "arduino_nano.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

namespace stripmixer {

namespace {

// The "Bottom Top" fills start from a dark strip when they ran last.
bool isFill(int index)
{
    return index == Cmd::EffectBottomTopRed || index == Cmd::EffectBottomTopGreen
           || index == Cmd::EffectBottomTopBlue || index == Cmd::EffectBottomTopRgb;
}

constexpr int kColourCommands[] = {Cmd::Red, Cmd::Green, Cmd::Blue};

std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

}  // namespace

bool ArduinoNano::SendColors(const Colour &colour, Components which, const std::array<double, 3> &waits)
{
    const int had[] = {m_record.red, m_record.green, m_record.blue};
    for (std::size_t i = 0; i < colour.size(); ++i) {
        if (which == Components::Changed && colour[i] == had[i])
            continue;
        // The board has the component once it has answered for it: one not taken goes again.
        if (!exchange(frame(kColourCommands[i], colour[i]), waits[i]))
            return false;
    }
    return true;
}

bool ArduinoNano::SendColors(const Colour &colour, Components which)
{
    return SendColors(colour, which, {Wait::Color, Wait::Color, Wait::Color});
}

bool ArduinoNano::SendColorsRandom()
{
    // Seeded from the clock on every call: the board's colours need be nothing more.
    std::mt19937 generator(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<int> component(1, 255);
    Colour colour{};
    for (int &value : colour)
        value = component(generator);
    return SendColors(colour, Components::All);
}

bool ArduinoNano::setPixel(int pixel, bool lit, const Colour &colour)
{
    const ConnectionId id = connection();
    Hold exchanging(*this, LinkState::Exchanging);
    // Off is the pixel painted black; the board's colour is black afterwards too.
    const bool coloured = lit ? SendColors(colour, Components::Changed) : SendColors({0, 0, 0}, Components::All);
    if (!coloured || !isOn(id))
        return false;
    if (pixel >= 0 && pixel < BoardRecord::kShownPixels)
        m_pixelLit[static_cast<std::size_t>(pixel)] = lit;
    // The board refuses a pixel past its strip with "ER" and leaves the LED as it was.
    return exchange(frame(Cmd::SetPixel, pixel), Wait::Pixel) && m_takenAnswer == Answer::Done && isOn(id);
}

int ArduinoNano::stripLength() const
{
    return m_record.numPixels >= kMinPixels ? m_record.numPixels : kMaxPixels;
}

ArduinoNano::RunEnd ArduinoNano::playRun(int effect, int cycles)
{
    const ConnectionId id = connection();
    if (id == 0)
        return RunEnd::Gone;
    Lost lost;
    Step end = Step::Done;
    bool broken = false;
    {
        Hold playing(*this, LinkState::Playing);
        end = effect == kAllAnimations ? runAllAnimations(cycles, lost) : runCycles(effect, cycles, lost);
        if (effect != kAllAnimations)
            m_record.lastEffect = effect;
        broken = BreakRequested == -1;
        // The run is over: its Break is spent.
        BreakRequested = 0;
        if (isOn(id)) {
            m_host.runEnded(false);
            // Brought back before anything put off meanwhile goes out.
            if (end == Step::Lost)
                recover(lost);
        }
    }
    if (!isOn(id)) {
        // The board is gone or let go: no "RE" will come, and nothing it plays is known.
        m_boardBusyUntil = 0;
        m_host.runEnded(true);
        return RunEnd::Gone;
    }
    if (end == Step::Lost)
        return RunEnd::Lost;
    return broken ? RunEnd::Broken : RunEnd::Done;
}

std::optional<ArduinoNano::Step> ArduinoNano::runStep(int effect, int cycle, double seconds, Poll order, Lost &lost)
{
    const ConnectionId id = connection();
    m_host.showRunStep(effect, cycle);
    const Step step = playStep(effect, seconds, order, lost);
    if (step != Step::Done)
        return step;
    if (BreakRequested != -1)
        return std::nullopt;
    // Break, now that the board has answered for the step: the strip is reset and the run ends.
    exchange(frame(Cmd::Reset), Wait::Reset);
    return isOn(id) ? Step::Done : Step::Gone;
}

ArduinoNano::Step ArduinoNano::runCycles(int effect, int cycles, Lost &lost)
{
    const ConnectionId id = connection();
    // The pixel display goes dark up to the strip length the board reported (none: none).
    for (int k = 0; k < BoardRecord::kShownPixels && k < m_record.numPixels; ++k)
        m_record.pixels[static_cast<std::size_t>(k)] = {};
    m_host.boardChanged();
    if (effect == Cmd::EffectBottomTopRgb
        && !SendColors({255 - m_host.redPosition(), 255 - m_host.greenPosition(), 255 - m_host.bluePosition()}))
        return Step::Gone;
    m_host.runStarted(effect);

    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (isFill(effect)) {
            if (m_record.lastEffect == effect) {
                if (!exchange(frame(Cmd::Reset), Wait::Reset))
                    return Step::Gone;
            } else {
                m_record.lastEffect = effect;
            }
        } else if (effect == Cmd::EffectBottomTopRandom && !SendColorsRandom()) {
            return Step::Gone;
        }

        if (const std::optional<Step> end = runStep(effect, cycle, Wait::Effect, Poll::EventsFirst, lost))
            return *end;
    }
    return isOn(id) ? Step::Done : Step::Gone;
}

ArduinoNano::Step ArduinoNano::runAllAnimations(int cycles, Lost &lost)
{
    m_host.runStarted(kAllAnimations);
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        for (int effect = Cmd::EffectBottomTopRed; effect <= Cmd::EffectTheaterChaseRainbow; ++effect) {
            if (const std::optional<Step> end = runStep(effect, cycle, Wait::AllAnimationsEffect, Poll::ReadFirst, lost))
                return *end;
        }
    }
    return Step::Done;
}

ArduinoNano::Step ArduinoNano::playStep(int effect, double seconds, Poll order, Lost &lost)
{
    const ConnectionId id = connection();
    // The delay the board has; the slider's, if larger, in case the board took that one.
    const int delay = std::max(m_record.delay, 500 - m_host.waitValue());
    const double length = effectSeconds(effect, delay, stripLength());

    if (!sendForAnswer(frame(effect)) || !isOn(id))
        return Step::Gone;
    StepWatch watch;
    watch.frame = m_lastFrame;
    // Counted from after the send: input taken before the frame (a late "RE", a torn tail) is
    // an earlier exchange's, not this step's answer.
    watch.unexpected = m_unexpected;
    watch.answers = m_answers;
    watch.heard = m_clock.now();
    // The board plays what it was sent in turn.
    m_boardBusyUntil = std::max(watch.heard, m_boardBusyUntil) + length;
    watch.allowed = effectAllowance(m_boardBusyUntil - watch.heard);
    lost = {};
    lost.effect = effect;
    lost.frame = frame(effect);
    m_clock.Pause(seconds);

    // Paced by the read's 20 ms time-out: the process sleeps between passes. A connection
    // closed meanwhile ends it, also when another has been opened since.
    Step end = Step::Gone;
    while (isOn(id)) {
        if (order == Poll::ReadFirst) {
            ReadAnswer();
            m_clock.processEvents();
        } else {
            m_clock.processEvents();
            ReadAnswer();
        }
        if (!isOn(id))
            break;
        if (const std::optional<Step> verdict = judgeStep(watch, lost)) {
            end = *verdict;
            break;
        }
    }
    m_conversation.forget(watch.frame);
    return end;
}

std::optional<ArduinoNano::Step> ArduinoNano::judgeStep(StepWatch &watch, Lost &lost)
{
    const double now = m_clock.now();
    lost.waited = now - watch.heard;
    lost.left = watch.heard + watch.allowed - now;
    // Only this frame's "RE" ends the wait: a nested exchange's answer, or "82/"'s left in the
    // queue, is theirs.
    if (m_conversation.taken(watch.frame)) {
        const std::string &answer = m_conversation.answer(watch.frame);
        if (firstAnswerCode(answer) == Answer::EffectDone)
            return Step::Done;
        // Refused: the board will not play it.
        lost.why = Lost::Why::Unexpected;
        lost.answer = answer;
        lost.left = 0;
        return Step::Lost;
    }
    // An answer nothing awaits, or a later frame answered first: this one's "RE" is not coming.
    if (m_unexpected != watch.unexpected || !m_conversation.awaiting(watch.frame)) {
        lost.why = Lost::Why::Unexpected;
        lost.answer = m_lastUnexpected;
        return Step::Lost;
    }
    // Whatever the board says shows it is alive and working through what it was sent.
    if (m_answers != watch.answers) {
        watch.answers = m_answers;
        watch.heard = now;
        return std::nullopt;
    }
    if (now - watch.heard >= watch.allowed) {
        lost.why = Lost::Why::TimedOut;
        lost.left = 0;
        return Step::Lost;
    }
    // A board silent this long may have restarted: Break need not wait for an "RE".
    if (BreakRequested == -1 && now - watch.heard >= RunBound::SilenceBeforeBreak) {
        lost.why = Lost::Why::Break;
        return Step::Lost;
    }
    return std::nullopt;
}

std::string ArduinoNano::lostText(const Lost &lost) const
{
    const std::string seconds = formatNumber(std::round(lost.waited * 10) / 10);
    if (lost.effect >= 0) {
        const std::string effect = quoted(effectName(lost.effect));
        switch (lost.why) {
        case Lost::Why::Unexpected:
            return "answered " + quoted(lost.answer) + " instead of finishing " + effect;
        case Lost::Why::Break:
            return "did not finish " + effect + ": it had not answered for "
                   + formatNumber(std::round(lost.waited)) + " s when Break was clicked";
        case Lost::Why::TimedOut:
        case Lost::Why::Unanswered:
            return "did not finish " + effect + ": no \"RE\" came in " + formatNumber(std::round(lost.waited)) + " s";
        }
    }
    if (lost.why == Lost::Why::Unexpected)
        return "answered " + quoted(lost.answer) + " to " + quoted(lost.frame) + ", which is no answer to it";
    return "did not answer " + quoted(lost.frame) + " within " + seconds + " s";
}

void ArduinoNano::recover(const Lost &lost)
{
    const ConnectionId id = connection();
    const std::string board = "The board on Com " + std::to_string(PortNumber);
    const std::string what = lostText(lost);
    bool found = false;
    bool restored = false;
    {
        // Nothing put off meanwhile goes out before the board has been brought back.
        Hold identifying(*this, LinkState::Identifying);
        const std::uint64_t done = m_effectsDone;
        // A board still playing a long effect answers once it has finished.
        const double patience = std::max(ReadBound::Identify, lost.left + (lost.effect >= 0 ? RunBound::Margin : 0));
        found = identifyAgain(patience);
        if (!isOn(id))
            return;  // let go meanwhile: that has said what it had to
        if (found && lost.why == Lost::Why::Break && m_effectsDone != done) {
            // It finished the effect before it answered: no restart, just the Break's reset.
            exchange(frame(Cmd::Reset), Wait::Reset);
            return;
        }
        if (found) {
            m_boardBusyUntil = 0;  // a restarted board plays nothing
            restored = restoreBoard();
            if (restored)
                SendCommand(frame(Cmd::Brightness, m_host.brightnessValue()));
        }
    }
    if (!isOn(id))
        return;
    if (restored) {
        std::string told = board + " " + what;
        if (lost.effect < 0) {
            told += ". Asked who it is, it answered, and ";
        } else {
            if (lost.why == Lost::Why::Break)
                told += ", and then answered as a board that has just started";
            told += ".\r\rIt may have restarted, as a board does when the strip draws more current than "
                    "its power supply gives. ";
        }
        // Said once the handler that waited has let go, so "Ready" shows beneath it.
        m_readyMessage = told + "StripMixer has sent it the window's colour, speed and brightness again.";
        publishState();
        return;
    }
    // Let go before the message, so the window shows the truth beneath it.
    const std::string left = leftUnanswered();
    CloseConnection();
    m_host.connectionLost();
    m_host.messageBox(board + " stopped answering: it " + what
                      + (found ? "; asked who it is, it answered, then " + left : ", nor when asked who it is")
                      + ". StripMixer has let the port go.");
}

std::string ArduinoNano::leftUnanswered() const
{
    if (!m_unansweredWith.empty())
        return "answered " + quoted(m_unansweredWith) + " to " + quoted(m_unanswered) + ", which is no answer to it";
    return "left " + quoted(m_unanswered) + " unanswered";
}

}  // namespace stripmixer
