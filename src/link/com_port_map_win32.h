#pragma once

// Windows' own list of serial ports, HARDWARE\DEVICEMAP\SERIALCOMM: every serial driver enters
// its port there as its device arrives ("\Device\VCP0" = "COM5") and takes it out as it leaves.
// Reading it opens no port; the notice lets a program wait for the next plug without polling.

#include <map>
#include <string>

namespace stripmixer {

// Com number -> the driver's name for its device, for every port the list holds now.
std::map<int, std::string> announcedComPorts();

// An event the system sets at the next change under HARDWARE\DEVICEMAP (SERIALCOMM itself
// included, also when it is made: a machine without serial ports has none).
class ComPortMapNotice {
public:
    ComPortMapNotice();
    ~ComPortMapNotice();
    ComPortMapNotice(const ComPortMapNotice &) = delete;
    ComPortMapNotice &operator=(const ComPortMapNotice &) = delete;

    // False when the key cannot be watched; the event then never fires.
    bool isValid() const { return m_key != nullptr; }
    // The event (a HANDLE) to wait on; it resets itself when a wait takes it.
    void *event() const { return m_event; }
    // Asks for the next change: each request is answered once, so ask again after each.
    bool arm();

private:
    void *m_event = nullptr;
    void *m_key = nullptr;
};

}  // namespace stripmixer
