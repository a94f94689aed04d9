#pragma once

// What the link may see and touch of the window. The main window implements it; tests put a
// recording fake in its place.

#include <string>

namespace stripmixer {

enum class StatusCode : short { NotConnected = 0, Ready = 1, Busy = 2 };

enum class MessageIcon { None, Critical, Information };

enum class LinkState;  // link_state.h

class LinkHost {
public:
    virtual ~LinkHost() = default;

    // Status indicator. Takes any number: only 0, 1 and 2 change it. The link sets it as it
    // changes its state; nothing else does.
    virtual void SetStatus(int code) = 0;
    // The link's state has changed (after the status shows it).
    virtual void linkStateChanged(LinkState) {}

    // Appends old text + CR + entry + CR to the log. The entry's bytes are characters one to one.
    virtual void appendToLog(const std::string &entry) = 0;

    // A modal message box; an empty title means the application's title.
    virtual void messageBox(const std::string &text, MessageIcon icon = MessageIcon::None,
                            const std::string &title = {}) = 0;

    // A message that says the board does not run our sketch (no answer, another sketch): the
    // window may offer, beside its OK, to upload the sketch to Com `comNumber`.
    virtual void sketchMissingMessage(const std::string &text, int comNumber,
                                      MessageIcon icon = MessageIcon::None,
                                      const std::string &title = {})
    {
        (void)comNumber;
        messageBox(text, icon, title);
    }

    // The search window.
    virtual void showSearchWindow() = 0;
    virtual void hideSearchWindow() = 0;
    virtual void unloadSearchWindow() = 0;

    // Controls the link reads.
    virtual std::string portComboText() const = 0;
    virtual std::string baudComboText() const = 0;
    virtual int redPosition() const = 0;
    virtual int greenPosition() const = 0;
    virtual int bluePosition() const = 0;
    virtual int waitValue() const = 0;
    virtual int brightnessValue() const = 0;

    // Controls the link writes.
    virtual void showNumPixels(const std::string &count) = 0;  // Label_NumPixels
    virtual void clearEffectInfo() = 0;                        // Label_Info back to "-"
    // The board's strip was reset by connecting or restoring it ("50/"): every pixel button
    // shows it off.
    virtual void clearPixelDisplay() {}
    // What the link knows the board has (ArduinoNano::boardRecord) has changed: the pixel
    // buttons show it.
    virtual void boardChanged() {}
    // An effect run: it begins (effect -1: All Animations), a step of it is sent (Label_Info the
    // effect's caption, Label_Round the cycle, Break enabled), it ends (`gone`: the port went
    // with it or was let go).
    virtual void runStarted(int effect) { (void)effect; }
    virtual void showRunStep(int effect, int cycle)
    {
        (void)effect;
        (void)cycle;
    }
    virtual void runEnded(bool gone) { (void)gone; }
    virtual void showConnected() = 0;                          // Label_Status_Connected
    // Connect button back to "Connect", status "Not connected", baud list enabled.
    virtual void showDisconnected() = 0;
    // The device went away under an open port (the link has closed it already).
    virtual void connectionLost() = 0;
};

}  // namespace stripmixer
