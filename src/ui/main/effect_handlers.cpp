// The effect buttons, "All Animations", Break, "Reset Leds" and the cycle count.
//
// The link plays a run (ArduinoNano::playRun) and recovers the board when a step is lost; the
// window starts it, breaks it and draws its progress.

#include "strip_mixer.h"

#include "design.h"
#include "design_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

namespace stripmixer {

namespace {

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

void StripMixer::runStarted(int effect)
{
    // Until the link is Ready again: a recovery that lets the board go ends the run too.
    m_runShowing = true;
    // Some effects show their colour in the title while they play, and after.
    if (effect >= Cmd::EffectBottomTopRed && effect <= Cmd::EffectTheaterChaseBlue)
        setForeColor(Label_Kop, backColor(CMD_Bottom_Top.at(effect)));
    else if (effect == Cmd::EffectBottomTopRgb)
        setForeColor(Label_Kop, QColor(m_link.boardRecord().red, m_link.boardRecord().green,
                                       m_link.boardRecord().blue));
    else
        return;
    Label_Kop->repaint();
}

void StripMixer::showRunStep(int effect, int cycle)
{
    showOnYellow(Label_Info, CMD_Bottom_Top.at(effect)->text());
    showOnYellow(Label_Round, QString::number(cycle));
    CMD_Break->setEnabled(true);
}

void StripMixer::runEnded(bool gone)
{
    CMD_Break->setEnabled(false);
    Label_Round->setText(QStringLiteral("-"));
    setBackColor(Label_Round, buttonFace());
    Label_Round->repaint();
    // The board has answered for every step by now, or will not: the caption must not stay.
    clearEffectInfo();
    // A run that did not end as runs do (Disconnect, a board lost) leaves nothing of itself in
    // the title.
    if (gone) {
        setForeColor(Label_Kop, m_plainTitle);
        Label_Kop->repaint();
        m_runShowing = false;
    }
}

void StripMixer::CMD_Bottom_Top_Click(int index)
{
    if (admit(Control::Effect, [this, index] { CMD_Bottom_Top_Click(index); }, index) != Response::Now)
        return;
    playRun(Control::Effect, index);
}

void StripMixer::CMD_All_Animations_Click()
{
    if (admit(Control::AllAnimations, [this] { CMD_All_Animations_Click(); }) != Response::Now)
        return;
    playRun(Control::AllAnimations, ArduinoNano::kAllAnimations);
}

void StripMixer::playRun(Control control, int effect)
{
    const ArduinoNano::ConnectionId id = m_link.connection();
    {
        OwnWait own(*this, control);
        // A run going on keeps the count it read at its start.
        m_link.playRun(effect, HScroll_NumCycles->value());
    }
    if (m_link.isOn(id))
        sendHeldBackLevels();
}

void StripMixer::CMD_Break_Click()
{
    if (respond(Control::Break, m_link.state()) != Response::Now)
        return;
    // Nothing is sent now: the run stops once the board has answered for its current step.
    CMD_Break->setEnabled(false);
    m_link.requestBreak();
}

void StripMixer::CMD_Reset_Leds_Click()
{
    if (admit(Control::ResetLeds, [this] { CMD_Reset_Leds_Click(); }) != Response::Now)
        return;
    OwnWait own(*this, Control::ResetLeds);
    // Its "RE" clears the effect display and every pixel; the board did not take anything else.
    m_link.exchange(frame(Cmd::Reset), Wait::Reset);
}

void StripMixer::HScroll_NumCycles_Change()
{
    // A run going on keeps the count it read at its start.
    Label_NumCycles->setText(QString::number(HScroll_NumCycles->value()));
}

}  // namespace stripmixer
