#pragma once

// The companion sketch's image that StripMixer uploads.

#include <QString>
#include <QStringList>

namespace stripmixer {

inline constexpr const char *kSketchName = "StripMixer_Effects_01";
// The file's name where it is installed: beside the program on Windows, in the share folder
// on Linux.
inline constexpr const char *kSketchImageName = "StripMixer_Effects_01.hex";

// The places looked in, in order: $STRIPMIXER_SKETCH_HEX alone when it is set; otherwise beside
// the program, the share folder of the prefix it is installed in, and the build's own image.
QStringList sketchImageCandidates();
// The first candidate that exists, or "".
QString findSketchImage();

}  // namespace stripmixer
