#pragma once

// What a user without a mouse needs from the design's controls: the keyboard focus drawn where it
// is, Enter pressing a button, and names, roles and values a screen reader can say.

#include <QAccessible>
#include <QString>

class QAbstractButton;
class QScrollBar;
class QWidget;

namespace stripmixer {

// Lets assistive tools see the design's controls as what they are (a level bar as a slider, a
// pixel button as on or off, a clickable label as a button). Once per process; again is harmless.
void installAccessibleInterfaces();

// Draws the focus on `widget`, over what it paints itself, once the keyboard has moved the focus
// in its window (as the system's own buttons do): black and white dashes, which show on every
// colour of the design and of the background picture.
void showKeyboardFocus(QWidget *widget);

// Enter and Return click a focused button as Space does; the window is no dialog, so Qt's own
// buttons would leave them to nobody.
void clickOnEnter(QAbstractButton *button);

// A control that disables itself while it works keeps the focus through it: Qt would hand it to
// the next control, where the next Space would press something else.
void keepFocusThroughDisable(QWidget *widget);

// A scroll bar that sets a level: it takes the focus, its keys move it as a click on its arrows
// does, and a screen reader hears a slider called `name` (its frame's caption) whose value is what
// its label shows. `fromBottom`: the bar stands for maximum + minimum - position, as the colour
// bars do (the top is full intensity).
void makeLevelBar(QScrollBar *bar, const QString &name, bool fromBottom);

// A pixel button, "Pixel N": on while it shows a colour other than button face.
void makePixelButton(QAbstractButton *button, int pixel);

// The accessible name of `widget` follows its dynamic property `property` (CMD_Verbind's tag).
void nameFollowsProperty(QWidget *widget, const char *property);

// The accessible description of `widget` says its back colour in words ("Red 50, green 50,
// blue 50") and follows it.
void describeBackColor(QWidget *widget);

// `widget` is said to be a `role` (a picture box that is the status strip or the swatch) rather
// than what its class would make it.
void setAccessibleRole(QWidget *widget, QAccessible::Role role);

// A colour in the words describeBackColor uses.
QString colourInWords(const QColor &color);

}  // namespace stripmixer
