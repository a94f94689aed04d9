#pragma once

// Message boxes are sized by their text; a title longer than a short text was cut off by the
// window manager ("Connecte... moment.").

class QMessageBox;

namespace stripmixer {

// Widens `box`, once its title is set, so that the title bar has room for the whole title and
// the frame's buttons, at any font size and dots per inch.
void makeRoomForTitle(QMessageBox &box);

}  // namespace stripmixer
