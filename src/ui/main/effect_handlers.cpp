// The effect buttons, "All Animations", Break, "Reset Leds" and the cycle count.
//
// A run waits for the board's answer to each effect with window events running, so other
// handlers run in the middle of it. Any of them may close the port (Disconnect, a board found
// gone): a run then ends at once, reading and writing nothing more.

#include "strip_mixer.h"

#include "design.h"
#include "design_widgets.h"
#include "wire_text.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

namespace stripmixer {

namespace {

// The "Bottom Top" fills start from a dark strip when they ran last.
bool isFill(int index)
{
    return index == Cmd::EffectBottomTopRed || index == Cmd::EffectBottomTopGreen
           || index == Cmd::EffectBottomTopBlue || index == Cmd::EffectBottomTopRgb;
}

void showOnYellow(QLabel *label, const QString &text)
{
    label->setText(text);
    setBackColor(label, kYellow);
    label->repaint();
}

}  // namespace

void StripMixer::connectEffectSignals()
{
    for (auto &[index, button] : CMD_Bottom_Top)
        connect(button, &QPushButton::clicked, this, [this, i = index] { CMD_Bottom_Top_Click(i); });
    connect(CMD_All_Animations, &QPushButton::clicked, this, &StripMixer::CMD_All_Animations_Click);
    connect(CMD_Break, &QPushButton::clicked, this, &StripMixer::CMD_Break_Click);
    connect(CMD_Reset_Leds, &QPushButton::clicked, this, &StripMixer::CMD_Reset_Leds_Click);
    connect(HScroll_NumCycles, &QScrollBar::valueChanged, this,
            &StripMixer::HScroll_NumCycles_Change);
}

void StripMixer::showRound(int cycle)
{
    showOnYellow(Label_Round, QString::number(cycle));
    CMD_Break->setEnabled(true);
}

void StripMixer::forgetRun()
{
    // The board is gone or let go: no "RE" will come, and no Break is left for the next run.
    m_link.BreakRequested = 0;
    clearEffectInfo();
}

void StripMixer::endRun()
{
    CMD_Break->setEnabled(false);
    Label_Round->setText(QStringLiteral("-"));
    setBackColor(Label_Round, buttonFace());
    Label_Round->repaint();
    // The board has answered for every step by now, or will not: the caption must not stay.
    if (Label_Info->text() != QStringLiteral("-"))
        clearEffectInfo();
}

int StripMixer::reportedLength() const
{
    const double length = leadingNumber(Label_NumPixels->text().toStdString());
    if (!(length >= kMinPixels))
        return kMaxPixels;
    return length > kMaxPixels ? kMaxPixels : static_cast<int>(length);
}

StripMixer::Step StripMixer::playEffect(int index, double seconds, Poll order)
{
    Clock &clock = m_link.clock();
    const ArduinoNano::ConnectionId id = m_link.connection();
    // The delay the board has; the slider's, if larger, in case the board took that one.
    const int delay = std::max(m_link.boardDelay(), 500 - HScroll_Wait->value());
    const double length = effectSeconds(index, delay, reportedLength());

    if (!m_link.sendForAnswer(frame(index)) || !m_link.isOn(id))
        return Step::Gone;
    // Counted from after the send: input taken before the frame (a late "RE", a torn tail) is
    // an earlier exchange's, not this step's answer.
    const std::uint64_t done = m_link.effectDoneCount();
    const std::uint64_t unexpected = m_link.unexpectedCount();
    std::uint64_t answers = m_link.answerCount();
    double heard = clock.now();
    // The board plays what it was sent in turn: a nested run's effect waits for the one before.
    m_boardBusyUntil = std::max(heard, m_boardBusyUntil) + length;
    const double allowed = effectAllowance(m_boardBusyUntil - heard);
    clock.Pause(seconds);

    // Paced by the read's 20 ms time-out: the process sleeps between passes. Only the board's
    // "RE" ends the wait: a nested exchange's answer, or "82/"'s left in the queue, does not.
    // A connection closed meanwhile ends it, also when another has been opened since.
    Step end = Step::Gone;
    while (m_link.isOn(id)) {
        if (order == Poll::ReadFirst) {
            m_link.ReadAnswer();
            clock.processEvents();
        } else {
            clock.processEvents();
            m_link.ReadAnswer();
        }
        if (!m_link.isOn(id))
            break;
        if (m_link.effectDoneCount() != done) {
            end = Step::Done;
            break;
        }
        const double now = clock.now();
        if (m_link.unexpectedCount() != unexpected) {
            m_lostStep = {LostStep::Why::Unexpected, {}, m_link.lastUnexpected(), now - heard,
                          heard + allowed - now};
            end = Step::Lost;
            break;
        }
        // Whatever the board says shows it is alive and working through what it was sent.
        if (m_link.answerCount() != answers) {
            answers = m_link.answerCount();
            heard = now;
        }
        if (now - heard >= allowed) {
            m_lostStep = {LostStep::Why::TimedOut, {}, {}, now - heard, 0};
            end = Step::Lost;
            break;
        }
        // A board silent this long may have restarted: Break need not wait for an "RE".
        if (m_link.BreakRequested == -1 && now - heard >= RunBound::SilenceBeforeBreak) {
            m_lostStep = {LostStep::Why::Break, {}, {}, now - heard, heard + allowed - now};
            end = Step::Lost;
            break;
        }
    }
    return end;
}

void StripMixer::CMD_Bottom_Top_Click(int index)
{
    if (admit(Control::Effect, [this, index] { CMD_Bottom_Top_Click(index); }, index) != Response::Now)
        return;

    // The pixel display goes dark up to the strip length the board reported ("-": none).
    const double length = leadingNumber(Label_NumPixels->text().toStdString());
    for (int k = 1; k <= 16 && k <= length; ++k) {
        setBackColor(CMD_SetPixel.at(k), buttonFace());
        CMD_SetPixel.at(k)->repaint();
    }

    const ArduinoNano::ConnectionId id = m_link.connection();
    Step end = Step::Done;
    {
        ArduinoNano::Hold playing(m_link, LinkState::Playing);
        OwnWait own(*this, Control::Effect);
        end = runEffect(index);
    }
    if (!m_link.isOn(id))
        forgetRun();

    m_link.LastEffect = static_cast<short>(index);
    endRun();
    if (end == Step::Lost && m_link.isOn(id))
        recoverLostStep(index);
    if (m_link.isOn(id))
        sendHeldBackLevels();
}

StripMixer::Step StripMixer::runEffect(int index)
{
    const ArduinoNano::ConnectionId id = m_link.connection();
    QPushButton *button = CMD_Bottom_Top.at(index);
    if (index == Cmd::EffectBottomTopRgb && !SendColors())
        return Step::Gone;
    if (index <= Cmd::EffectTheaterChaseBlue)
        setForeColor(Label_Kop, backColor(button));
    else if (index == Cmd::EffectBottomTopRgb)
        setForeColor(Label_Kop, backColor(Picture_Selected_Color));
    Label_Kop->repaint();

    const int cycles = HScroll_NumCycles->value();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        if (isFill(index)) {
            if (m_link.LastEffect == index) {
                if (!m_link.exchange(frame(Cmd::Reset), Wait::Reset))
                    return Step::Gone;
            } else {
                m_link.LastEffect = static_cast<short>(index);
            }
        } else if (index == Cmd::EffectBottomTopRandom && !SendColorsRandom()) {
            return Step::Gone;
        }

        showOnYellow(Label_Info, button->text());
        showRound(cycle);

        const Step step = playEffect(index, Wait::Effect, Poll::EventsFirst);
        if (step != Step::Done)
            return step;

        if (m_link.BreakRequested == -1) {
            m_link.exchange(frame(Cmd::Reset), Wait::Reset);
            CMD_Break->setEnabled(false);
            m_link.BreakRequested = 0;
            return m_link.isOn(id) ? Step::Done : Step::Gone;
        }
    }
    return Step::Done;
}

void StripMixer::CMD_All_Animations_Click()
{
    const Response response = admit(Control::AllAnimations, [this] { CMD_All_Animations_Click(); });
    if (response != Response::Now && response != Response::Nested)
        return;
    const ArduinoNano::ConnectionId id = m_link.connection();
    {
        ArduinoNano::Hold playing(m_link, LinkState::Playing);
        OwnWait own(*this, Control::AllAnimations);
        runAllAnimations();
    }
    if (m_link.isOn(id))
        sendHeldBackLevels();
}

void StripMixer::runAllAnimations()
{
    const int cycles = HScroll_NumCycles->value();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        showRound(cycle);
        for (int index = Cmd::EffectBottomTopRed; index <= Cmd::EffectTheaterChaseRainbow; ++index) {
            showOnYellow(Label_Info, CMD_Bottom_Top.at(index)->text());
            const Step step = playEffect(index, Wait::AllAnimationsEffect, Poll::ReadFirst);
            if (step == Step::Gone) {
                forgetRun();
                endRun();
                return;
            }
            if (step == Step::Lost) {
                endRun();
                recoverLostStep(index);
                return;
            }
            if (m_link.BreakRequested == -1) {
                m_link.exchange(frame(Cmd::Reset), Wait::Reset);
                m_link.BreakRequested = 0;
                endRun();
                return;
            }
        }
    }
    m_link.BreakRequested = 0;
    endRun();
}

void StripMixer::recoverLostStep(int index)
{
    // The run is over: its Break is spent, and the board is asked who it is below.
    m_link.BreakRequested = 0;
    m_lostStep.effect = CMD_Bottom_Top.at(index)->text();
    const LostStep lost = m_lostStep;
    const QString effect = QStringLiteral("\"") + lost.effect + QStringLiteral("\"");
    const QString seconds = QString::number(lost.waited, 'f', 0);
    QString what;
    switch (lost.why) {
    case LostStep::Why::TimedOut:
        what = QStringLiteral("The board did not finish %1: no \"RE\" came in %2 s.").arg(effect, seconds);
        break;
    case LostStep::Why::Unexpected:
        what = QStringLiteral("The board answered \"%1\" instead of finishing %2.")
                   .arg(fromWire(lost.answer), effect);
        break;
    case LostStep::Why::Break:
        what = QStringLiteral("The board did not finish %1: it had not answered for %2 s when Break "
                              "was clicked, and then answered as a board that has just started.")
                   .arg(effect, seconds);
        break;
    }
    const QString message =
        what
        + QStringLiteral("\r\rIt may have restarted, as a board does when the strip draws more "
                         "current than its power supply gives. StripMixer sends it the window's "
                         "colour, speed and brightness again.");

    const ArduinoNano::ConnectionId id = m_link.connection();
    // Nothing put off meanwhile goes out before the board has been brought back.
    ArduinoNano::Hold identifying(m_link, LinkState::Identifying);
    // After a Break the board may only be playing a long effect: its answers tell which.
    if (lost.why != LostStep::Why::Break) {
        showMessage(message);
        if (!m_link.isOn(id))
            return;
    }
    const std::uint64_t done = m_link.effectDoneCount();
    const bool found = m_link.identifyAgain(std::max(ReadBound::Identify, lost.left + RunBound::Margin));
    if (!m_link.isOn(id))
        return;
    if (!found) {
        const QString noAnswer = fromWire(m_link.noAnswerMessage());
        ResetConnection();
        showMessage(noAnswer);
        return;
    }
    if (lost.why == LostStep::Why::Break && m_link.effectDoneCount() != done) {
        // It finished the effect before it answered: no restart, just the Break's reset.
        m_link.exchange(frame(Cmd::Reset), Wait::Reset);
        return;
    }
    if (lost.why == LostStep::Why::Break) {
        showMessage(message);  // "Busy" under it: the board is not brought back yet
        if (!m_link.isOn(id))
            return;
    }
    m_boardBusyUntil = 0;  // a restarted board plays nothing
    if (!m_link.restoreBoard()) {
        if (!m_link.isOn(id))
            return;
        // It said who it is, then fell silent.
        const QString noAnswer = fromWire(m_link.noAnswerMessage());
        ResetConnection();
        showMessage(noAnswer);
        return;
    }
    sendBrightness(HScroll_Brightness->value());
}

void StripMixer::CMD_Break_Click()
{
    if (respond(Control::Break, m_link.state()) != Response::Now)
        return;
    // Nothing is sent now: the run stops once the board has answered for its current step.
    CMD_Break->setEnabled(false);
    m_link.BreakRequested = -1;
}

void StripMixer::CMD_Reset_Leds_Click()
{
    if (admit(Control::ResetLeds, [this] { CMD_Reset_Leds_Click(); }) != Response::Now)
        return;
    OwnWait own(*this, Control::ResetLeds);
    if (!m_link.exchange(frame(Cmd::Reset), Wait::Reset))
        return;  // the board did not take it: the pixel display stays what the board has
    if (m_link.AnswerText.find(Answer::EffectDone) != std::string::npos)
        clearEffectInfo();
    for (auto &[index, button] : CMD_SetPixel)
        setBackColor(button, buttonFace());
}

void StripMixer::HScroll_NumCycles_Change()
{
    // A run going on keeps the count it read at its start.
    Label_NumCycles->setText(QString::number(HScroll_NumCycles->value()));
}

}  // namespace stripmixer
