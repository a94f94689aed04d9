#pragma once

// After an upload: opens the port as the window's Connect does (115200 baud, the board's
// start-up wait, "90/") and tells whether the board answers as StripMixer_Effects_01.

#include "clock.h"
#include "serial_port.h"

#include <functional>
#include <string>

namespace stripmixer {

struct BoardAnswer {
    bool identified = false;  // the board answered "AC"
    std::string said;         // the messages the window would have shown, CR-separated
    std::string log;          // the frames and answers, as the window's log shows them
};

// Connects to `portText` ("Com 7") through `port`, as Connect does, and closes the port again.
BoardAnswer askBoard(SerialPort &port, Clock &clock, const std::string &portText);

}  // namespace stripmixer
