// The effect buttons, "All Animations", Break, "Reset Leds" and the cycle count.
//
// A run waits for the board's answer to each effect with window events running, so other
// handlers run in the middle of it. Any of them may close the port (Disconnect, a board found
// gone): a run then ends at once, reading and writing nothing more.

#include "strip_mixer.h"

#include "design.h"
#include "design_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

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
}

bool StripMixer::playEffect(int index, double seconds, Poll order)
{
    m_link.SendCommand(frame(index));
    if (!m_link.isConnected())
        return false;
    m_link.clock().Pause(seconds);
    // Paced by the read's 20 ms time-out: the process sleeps between passes.
    while (isBusyVisible() && m_link.isConnected()) {
        if (order == Poll::ReadFirst) {
            m_link.ReadAnswer();
            m_link.clock().processEvents();
        } else {
            m_link.clock().processEvents();
            m_link.ReadAnswer();
        }
    }
    return m_link.isConnected();
}

void StripMixer::CMD_Bottom_Top_Click(int index)
{
    if (!isReadyVisible())
        return;

    // The pixel display goes dark up to the strip length the board reported ("-": none).
    const double length = leadingNumber(Label_NumPixels->text().toStdString());
    for (int k = 1; k <= 16 && k <= length; ++k) {
        setBackColor(CMD_SetPixel.at(k), buttonFace());
        CMD_SetPixel.at(k)->repaint();
    }

    if (m_link.isConnected()) {
        runEffect(index);
        if (!m_link.isConnected())
            forgetRun();
    }

    m_link.LastEffect = static_cast<short>(index);
    endRun();
}

void StripMixer::runEffect(int index)
{
    QPushButton *button = CMD_Bottom_Top.at(index);
    if (index == Cmd::EffectBottomTopRgb && !SendColors())
        return;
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
                    return;
            } else {
                m_link.LastEffect = static_cast<short>(index);
            }
        } else if (index == Cmd::EffectBottomTopRandom && !SendColorsRandom()) {
            return;
        }

        showOnYellow(Label_Info, button->text());
        showRound(cycle);

        if (!playEffect(index, Wait::Effect, Poll::EventsFirst))
            return;

        if (m_link.BreakRequested == -1) {
            m_link.exchange(frame(Cmd::Reset), Wait::Reset);
            CMD_Break->setEnabled(false);
            m_link.BreakRequested = 0;
            return;
        }
    }
}

void StripMixer::CMD_All_Animations_Click()
{
    if (!m_link.isConnected())
        return;

    const int cycles = HScroll_NumCycles->value();
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        showRound(cycle);
        for (int index = Cmd::EffectBottomTopRed; index <= Cmd::EffectTheaterChaseRainbow; ++index) {
            showOnYellow(Label_Info, CMD_Bottom_Top.at(index)->text());
            if (!playEffect(index, Wait::AllAnimationsEffect, Poll::ReadFirst)) {
                forgetRun();
                endRun();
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

void StripMixer::CMD_Break_Click()
{
    // Nothing is sent now: the run stops once the board has answered for its current step.
    CMD_Break->setEnabled(false);
    m_link.BreakRequested = -1;
}

void StripMixer::CMD_Reset_Leds_Click()
{
    if (!isReadyVisible())
        return;
    if (m_link.isConnected() && m_link.exchange(frame(Cmd::Reset), Wait::Reset)
        && m_link.AnswerText.find(Answer::EffectDone) != std::string::npos) {
        clearEffectInfo();
    }
    for (auto &[index, button] : CMD_SetPixel)
        setBackColor(button, buttonFace());
}

void StripMixer::HScroll_NumCycles_Change()
{
    // A run going on keeps the count it read at its start.
    Label_NumCycles->setText(QString::number(HScroll_NumCycles->value()));
}

}  // namespace stripmixer
