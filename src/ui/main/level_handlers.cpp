// Brightness and speed.

#include "strip_mixer.h"

#include <QLabel>
#include <QScrollBar>

namespace stripmixer {

void StripMixer::connectLevelSignals()
{
    // With tracking off a drag raises sliderMoved for every step and valueChanged once, at the
    // release; clicks on the track or arrows, keys and the wheel raise valueChanged alone.
    HScroll_Brightness->setTracking(false);
    HScroll_Wait->setTracking(false);
    connect(HScroll_Brightness, &QScrollBar::sliderMoved, this,
            &StripMixer::HScroll_Brightness_Scroll);
    connect(HScroll_Brightness, &QScrollBar::valueChanged, this,
            &StripMixer::HScroll_Brightness_Change);
    connect(HScroll_Wait, &QScrollBar::sliderMoved, this, &StripMixer::HScroll_Wait_Scroll);
    connect(HScroll_Wait, &QScrollBar::valueChanged, this, &StripMixer::HScroll_Wait_Change);
}

void StripMixer::HScroll_Brightness_Scroll(int position)
{
    Label_Brightness->setText(QString::number(position));
    // Moved while the board is busy: the bar's value then goes once the board is free.
    if (admit(Control::Brightness, [this] { sendHeldBackLevels(); }) != Response::Now)
        return;
    sendBrightness(position);
}

void StripMixer::sendBrightness(int value)
{
    // No wait and no read: the board's answer, if any, waits in the queue for the next read,
    // and the link stays as it was.
    m_link.SendCommand(frame(Cmd::Brightness, value));
}

void StripMixer::HScroll_Brightness_Change()
{
    HScroll_Brightness_Scroll(HScroll_Brightness->value());
}

void StripMixer::HScroll_Wait_Scroll(int position)
{
    Label_Wait->setText(QString::number(position));
}

void StripMixer::HScroll_Wait_Change()
{
    const int speed = HScroll_Wait->value();
    Label_Wait->setText(QString::number(speed));
    if (admit(Control::Speed, [this] { sendHeldBackLevels(); }) != Response::Now)
        return;
    m_link.exchange(frame(Cmd::Delay, 500 - speed), Wait::Delay);
}

void StripMixer::sendHeldBackLevels()
{
    // A run or an exchange still waiting sends them itself when it ends.
    if (m_link.state() != LinkState::Ready)
        return;
    const int delay = 500 - HScroll_Wait->value();
    if (delay != m_link.boardDelay() && !m_link.exchange(frame(Cmd::Delay, delay), Wait::Delay))
        return;
    // Unknown until the check timer has sent it once after Connect; that tick sends the slider's.
    const int brightness = HScroll_Brightness->value();
    const int sent = m_link.boardBrightness();
    if (sent >= 0 && sent != brightness)
        sendBrightness(brightness);
}

}  // namespace stripmixer
