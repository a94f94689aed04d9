#pragma once

// Design values both windows draw with: the layout is drawn in twips, colours and fonts as
// designed.

#include <QColor>
#include <QFont>
#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

class QWidget;

namespace stripmixer {

// 15 twips are one pixel at 96 dpi; the layout tables are written in twips. Sizes between two
// pixels (the search window's reveal) show at the nearest one.
constexpr int twips(int value) { return (value + 7) / 15; }
inline QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

// The window's design background ("active border").
inline const QColor kActiveBorder{180, 180, 180};
inline const QColor kFrameCaption{0, 124, 195};
inline const QColor kStatusBarBack{224, 224, 224};
inline const QColor kYellow{255, 255, 0};
inline const QColor kLightGreen{128, 255, 128};
inline const QColor kRed{255, 0, 0};
inline const QColor kLogText{255, 192, 128};

// The look of an ordinary button; also "off" for the pixel buttons.
QColor buttonFace();

// A control's back colour. It goes through the palette (window, button and text-box roles
// alike), so it reads back as palette().color(backgroundRole()).
void setBackColor(QWidget *widget, const QColor &color);
QColor backColor(const QWidget *widget);
// A control's text colour, for every kind of control alike.
void setForeColor(QWidget *widget, const QColor &color);
QColor foreColor(const QWidget *widget);

// A picture of the design from the resources; null when it is missing or damaged. A ".pix"
// picture (written by tools/make_pictures) is shown straight from the program's data: nothing
// decoded, nothing copied. A PNG is read by the built-in reader alone, so no image plugin loads.
QPixmap designPicture(const QString &path);

// A drawing kept only where it can be seen: the parts of it the window shows between its
// controls, each at its place in the whole drawing.
struct PictureParts {
    struct Part {
        QPoint origin;
        QPixmap pixels;

        QRect place() const { return QRect(origin, pixels.size()); }
    };
    QSize size;  // the whole drawing's
    QList<Part> parts;

    bool isNull() const { return parts.isEmpty(); }
    // Where in the drawing the parts lie.
    QRegion region() const
    {
        QRegion covered;
        for (const Part &part : parts)
            covered += part.place();
        return covered;
    }
};

// A picture stored in parts (written by tools/make_pictures), shown straight from the program's
// data like a ".pix" picture; empty when it is missing or damaged.
PictureParts designPictureParts(const QString &path);

// The property under which a picture box keeps such a picture: as its own picture it would have
// to be the whole drawing.
inline constexpr const char *kKeptPicture = "keptPictureParts";

enum class Face { Comic, SansSerif };

// The design's faces where the machine lacks them: "Comic Sans MS" as Comic Neue, "MS Sans Serif"
// as Bitstream Vera Sans, else DejaVu Sans. Each window installs them itself; calling again is
// harmless.
void installDesignFonts();

// A font of the design: sizes are in points at 96 dpi and become pixel sizes, so the layout
// holds at any screen resolution. Every attribute is set, so nothing leaks from a parent.
QFont designFont(Face face, double points, bool bold = false, bool italic = false);

}  // namespace stripmixer

Q_DECLARE_METATYPE(stripmixer::PictureParts)
