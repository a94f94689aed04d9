/*
 * A LinkHost for link tests that keeps each call in public fields the tests read, and returns
 * control values the tests set beforehand. Status, log text, messages, the shown pixel count and
 * effect info, the connected flag and counters of window calls record what the link did; the
 * combo, slider and value fields feed the link's reads. showDisconnected and connectionLost also
 * change status and the connected flag, so their effects add up.
 */
#pragma once

// A LinkHost that records what the link did to the window, for tests of the link alone.

#include "link_host.h"

#include <string>
#include <vector>

namespace stripmixer::test {

struct RecordedMessage {
    std::string text;
    MessageIcon icon;
    std::string title;
};

class FakeHost : public LinkHost {
public:
    // What the window would show.
    int status = 0;
    std::string log;  // exactly the text of the log: old text, CR, entry, CR
    std::vector<RecordedMessage> messages;
    // "-" is what shows before any count or info has been sent.
    std::string numPixels = "-";
    std::string info = "-";
    bool connected = false;
    // Each counts calls, so a test can tell a window shown twice from once.
    int searchShown = 0, searchHidden = 0, searchUnloaded = 0;
    int disconnectedShown = 0;
    int connectionsLost = 0;

    // What the controls hold.
    std::string portCombo = "Com 7";
    std::string baudCombo = "Baud Rate";
    int red = 205, green = 205, blue = 205;
    int wait = 50;
    int brightness = 150;

    void SetStatus(int code) override
    {
        // Codes outside 0 to 2 are ignored and leave the status as it was.
        if (code >= 0 && code <= 2)
            status = code;
    }
    bool isReadyVisible() const { return status == 1; }
    bool isBusyVisible() const { return status == 2; }
    void appendToLog(const std::string &entry) override { log += '\r' + entry + '\r'; }
    void messageBox(const std::string &text, MessageIcon icon, const std::string &title) override
    {
        messages.push_back({text, icon, title});
    }
    void showSearchWindow() override { ++searchShown; }
    void hideSearchWindow() override { ++searchHidden; }
    void unloadSearchWindow() override { ++searchUnloaded; }
    std::string portComboText() const override { return portCombo; }
    std::string baudComboText() const override { return baudCombo; }
    int redPosition() const override { return red; }
    int greenPosition() const override { return green; }
    int bluePosition() const override { return blue; }
    int waitValue() const override { return wait; }
    int brightnessValue() const override { return brightness; }
    void showNumPixels(const std::string &count) override { numPixels = count; }
    // Resets to "-", the same text info starts with.
    void clearEffectInfo() override { info.assign(1, '-'); }
    void showConnected() override { connected = true; }
    void showDisconnected() override
    {
        ++disconnectedShown;
        connected = false;
        // Going to status 0 makes both isReadyVisible and isBusyVisible false.
        SetStatus(0);
    }
    void connectionLost() override
    {
        ++connectionsLost;
        // A lost connection counts in connectionsLost and also in disconnectedShown, since it does
        // everything showDisconnected does.
        showDisconnected();
    }
};

}  // namespace stripmixer::test
