// The pixel buttons and the strip length (Get NumPixels, Set NumPixels).

#include "strip_mixer.h"

#include "design.h"
#include "wire_text.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>

namespace stripmixer {

void StripMixer::connectPixelSignals()
{
    for (auto &[index, button] : CMD_SetPixel)
        connect(button, &QPushButton::clicked, this, [this, k = index] { CMD_SetPixel_Click(k); });
    connect(CMD_GetNumPixels, &QPushButton::clicked, this, &StripMixer::CMD_GetNumPixels_Click);
    connect(CMD_SetNumPixels, &QPushButton::clicked, this, &StripMixer::CMD_SetNumPixels_Click);
}

void StripMixer::CMD_SetPixel_Click(int index)
{
    // Connected, the button shows what the board has: a click while the board is busy is
    // carried out once it is free, or taken back by a second click.
    const Response response = admit(Control::Pixel, [this, index] { CMD_SetPixel_Click(index); }, index);
    if (response == Response::Toggles) {
        // No board: the button only shows the click.
        BoardRecord::Pixel &shown = m_pixelsShown[static_cast<std::size_t>(index - 1)];
        shown = shown.lit ? BoardRecord::Pixel{} : BoardRecord::Pixel{true, 255 - VScroll_Red->value(),
                                                                       255 - VScroll_Green->value(),
                                                                       255 - VScroll_Blue->value()};
        showPixels();
    }
    if (response != Response::Now)
        return;
    const bool lit = m_link.boardRecord().pixels[static_cast<std::size_t>(index - 1)].lit;
    m_link.setPixel(index - 1, !lit, mixedColour());
}

ArduinoNano::Colour StripMixer::mixedColour() const
{
    return {255 - VScroll_Red->value(), 255 - VScroll_Green->value(), 255 - VScroll_Blue->value()};
}

void StripMixer::boardChanged()
{
    if (!m_link.isConnected())
        return;
    // What the board has is what the buttons show, until a click without a board changes them.
    const auto &pixels = m_link.boardRecord().pixels;
    std::copy(pixels.begin(), pixels.end(), m_pixelsShown.begin());
    showPixels();
}

void StripMixer::showPixels()
{
    for (auto &[index, button] : CMD_SetPixel) {
        const BoardRecord::Pixel &pixel = m_pixelsShown[static_cast<std::size_t>(index - 1)];
        const QColor colour = pixel.lit ? QColor(pixel.red, pixel.green, pixel.blue) : buttonFace();
        if (backColor(button) != colour)
            setBackColor(button, colour);
    }
}

void StripMixer::clearPixelDisplay()
{
    // Repainted at once: the handshake that calls this blocks the window for a while.
    m_pixelsShown = {};
    showPixels();
    for (auto &[index, button] : CMD_SetPixel)
        button->repaint();
}

void StripMixer::CMD_GetNumPixels_Click()
{
    const Response response = admit(Control::GetNumPixels, [this] { CMD_GetNumPixels_Click(); });
    if (response != Response::Now && response != Response::Nested)
        return;
    OwnWait own(*this, Control::GetNumPixels);
    if (m_link.exchange(frame(Cmd::GetNumPixels), Wait::NumPixels, ArduinoNano::Waiting::WithEvents))
        sendHeldBackLevels();
}

void StripMixer::CMD_SetNumPixels_Click()
{
    const double count = leadingNumber(toWire(Text_NumPixels->text()));
    const std::string command = frame(Cmd::SetNumPixels, formatNumber(count));
    // A length with many decimals would overflow the board's 10-byte frame buffer: refused
    // like any other number that is no strip length.
    if (!(count > 0 && count < 100) || command.size() > kMaxFrameLength) {
        showMessage(QStringLiteral("Please enter a number."));
        Text_NumPixels->setFocus();
        return;
    }
    const Response response = admit(Control::SetNumPixels, [this] { CMD_SetNumPixels_Click(); });
    if (response != Response::Now && response != Response::Nested)
        return;
    OwnWait own(*this, Control::SetNumPixels);
    if (m_link.exchange(command, Wait::NumPixels, ArduinoNano::Waiting::WithEvents))
        sendHeldBackLevels();
}

}  // namespace stripmixer
