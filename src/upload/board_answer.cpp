/*
 * Runs one ArduinoNano connection with no window behind it. QuietHost plays the main window: it
 * hands back the window's design values, ignores the display calls, and folds every log entry and
 * message box into the BoardAnswer it was built with. askBoard opens the link, records whether the
 * interface was recognised, and closes the link if it is still open.
 */
#include "board_answer.h"

#include "arduino_nano.h"
#include "link_host.h"

namespace stripmixer {

namespace {

// The window's part in a connection, without a window: the messages are kept to be told.
class QuietHost : public LinkHost {
public:
    explicit QuietHost(BoardAnswer &answer) : m_answer(answer) {}
    void SetStatus(int code) override { m_status = code; }
    // Each entry ends in CR, which gives the CR-separated log that BoardAnswer describes.
    void appendToLog(const std::string &entry) override { m_answer.log += entry + '\r'; }
    void messageBox(const std::string &text, MessageIcon, const std::string &title) override
    {
        // Messages are parted by a blank line (two CRs). A titled message puts its title on a line
        // of its own before the text.
        if (!m_answer.said.empty())
            m_answer.said += "\r\r";
        m_answer.said += title.empty() ? text : title + '\r' + text;
    }
    void showSearchWindow() override {}
    void hideSearchWindow() override {}
    void unloadSearchWindow() override {}
    std::string portComboText() const override { return m_portText; }
    std::string baudComboText() const override { return "Baud Rate"; }
    // The window's design values.
    int redPosition() const override { return 205; }
    int greenPosition() const override { return 205; }
    int bluePosition() const override { return 205; }
    int waitValue() const override { return 50; }
    int brightnessValue() const override { return 150; }
    void showNumPixels(const std::string &) override {}
    void clearEffectInfo() override {}
    void showConnected() override {}
    void showDisconnected() override {}
    void connectionLost() override {}

    std::string m_portText;

private:
    // This is a reference into askBoard's local answer. The host lives on the same stack frame and
    // is gone before the answer is returned.
    BoardAnswer &m_answer;
    int m_status = 0;
};

}  // namespace

BoardAnswer askBoard(SerialPort &port, Clock &clock, const std::string &portText)
{
    BoardAnswer answer;
    QuietHost host(answer);
    host.m_portText = portText;
    ArduinoNano link(port, clock, host);
    link.OpenConnection();
    // The board counts as identified only while the link is still connected and interfaceFound()
    // is exactly 1. Any other value leaves identified false.
    answer.identified = link.isConnected() && link.interfaceFound() == 1;
    // The link is closed only if OpenConnection left it open, so a failed attempt is not closed
    // twice.
    if (link.isConnected())
        link.CloseConnection();
    return answer;
}

}  // namespace stripmixer
