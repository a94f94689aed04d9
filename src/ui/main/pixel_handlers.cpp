// The pixel buttons and the strip length (Get NumPixels, Set NumPixels).

#include "strip_mixer.h"

#include "design.h"
#include "wire_text.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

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
    QPushButton *button = CMD_SetPixel.at(index);
    const auto toggle = [this, button] {
        const bool lit = backColor(button) != buttonFace();
        setBackColor(button, lit ? buttonFace()
                                 : QColor(255 - VScroll_Red->value(), 255 - VScroll_Green->value(),
                                          255 - VScroll_Blue->value()));
    };
    // Connected, the button shows what the board has: a click while the board is busy is
    // carried out once it is free, or taken back by a second click.
    const Response response = admit(Control::Pixel, [this, index] { CMD_SetPixel_Click(index); }, index);
    if (response == Response::Toggles)
        toggle();
    if (response != Response::Now)
        return;

    const bool lit = backColor(button) != buttonFace();
    const std::string pixel = frame(Cmd::SetPixel, index - 1);
    // The board refuses a pixel past its strip with "ER" and leaves the LED as it was.
    const auto taken = [this, &pixel] {
        return m_link.exchange(pixel, Wait::Pixel)
               && firstAnswerCode(m_link.AnswerText) != Answer::Unreadable;
    };

    const ArduinoNano::ConnectionId id = m_link.connection();
    ArduinoNano::Hold exchanging(m_link, LinkState::Exchanging);
    bool told = false;
    if (!lit) {
        told = SendColors() && taken();
    } else {
        // Off is the pixel painted black; the board's colour is black afterwards too.
        bool alive = true;
        for (const ColourComponent &c : kColourComponents) {
            if (!(alive = m_link.sendForAnswer(frame(c.command, 0))))
                break;
            m_link.*c.lastSent = 0;
            if (!(alive = m_link.awaitAnswer(Wait::Color)))
                break;
        }
        told = alive && taken();
    }
    if (told && m_link.isOn(id))
        toggle();
}

void StripMixer::clearPixelDisplay()
{
    // Repainted at once: the handshake that calls this blocks the window for a while.
    for (auto &[index, button] : CMD_SetPixel) {
        setBackColor(button, buttonFace());
        button->repaint();
    }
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
