#pragma once

// Message boxes are sized by their text; a title longer than a short text was cut off by the
// window manager ("Connecte... moment.").

class QMessageBox;
class QString;

namespace stripmixer {

// The width a window needs for the whole of `title` and the frame's buttons in its title bar.
int titleRoom(const QString &title);

// Widens `box`, once its title is set, so that the title bar has room for the whole title and
// the frame's buttons, at any font size and dots per inch.
void makeRoomForTitle(QMessageBox &box);

}  // namespace stripmixer
