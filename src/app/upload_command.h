#pragma once

// stripmixer --upload-sketch PORT: the companion sketch onto the board without a window.

#include <QString>

namespace stripmixer {

// Uploads to PORT ("Com 7" or a device such as /dev/ttyUSB0), then asks the board who it is.
// Progress and the result go to the terminal. Returns the exit status: 0 only when the board
// answers as StripMixer_Effects_01.
int uploadSketchCommand(const QString &port);

}  // namespace stripmixer
