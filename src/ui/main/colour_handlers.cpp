// The colour mixer: the three bars, SendColors, SendColorsRandom and "Show color on led strip".

#include "strip_mixer.h"

#include "design.h"
#include "design_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include <cmath>

namespace stripmixer {

namespace {

// The tint of a bar's frame: its own colour, darker towards the bottom. Computed in floating
// point and rounded halves to even, so 127.5 shows as 128.
int tintLevel(int position, double divisor)
{
    return static_cast<int>(std::nearbyint(255.0 - position / divisor));
}

}  // namespace

void StripMixer::connectMixerSignals()
{
    // Tracking stays on for the colour bars: every position a drag passes is a Change and a
    // Scroll at once, and both do the same.
    connect(VScroll_Red, &QScrollBar::valueChanged, this, &StripMixer::VScroll_Red_Change);
    connect(VScroll_Green, &QScrollBar::valueChanged, this, &StripMixer::VScroll_Green_Change);
    connect(VScroll_Blue, &QScrollBar::valueChanged, this, &StripMixer::VScroll_Blue_Change);
    connect(CMD_ShowColor, &QPushButton::clicked, this, &StripMixer::CMD_ShowColor_Click);
}

void StripMixer::VScroll_Red_Change()
{
    const int p = VScroll_Red->value();
    showColourBar(p, Label_Red, Frame_Red_BackColor, QColor(tintLevel(p, 3.0), 0, 0));
}

void StripMixer::VScroll_Green_Change()
{
    const int p = VScroll_Green->value();
    showColourBar(p, Label_Green, Frame_Green_BackColor, QColor(0, tintLevel(p, 2.0), 0));
}

void StripMixer::VScroll_Blue_Change()
{
    const int p = VScroll_Blue->value();
    showColourBar(p, Label_Blue, Frame_Blue_BackColor, QColor(0, 0, tintLevel(p, 2.0)));
}

void StripMixer::showColourBar(int position, QLabel *label, QWidget *tintFrame, const QColor &tint)
{
    label->setText(QString::number(255 - position));
    setBackColor(tintFrame, tint);
    SelectedColor();
}

bool StripMixer::SendColors()
{
    return m_link.SendColors(mixedColour());
}

bool StripMixer::SendColorsRandom()
{
    return m_link.SendColorsRandom();
}

void StripMixer::CMD_ShowColor_Click()
{
    // Runs inside an effect's polling too; while another exchange waits, after it.
    const Response response = admit(Control::ShowColor, [this] { CMD_ShowColor_Click(); });
    if (response != Response::Now && response != Response::Nested)
        return;
    OwnWait own(*this, Control::ShowColor);
    ArduinoNano::Hold exchanging(m_link, LinkState::Exchanging);
    if (SendColors())
        m_link.exchange(frame(Cmd::ShowColor), Wait::ShowColor);
}

}  // namespace stripmixer
