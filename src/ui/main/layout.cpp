// The window's controls as designed: positions in twips relative to their container, captions,
// colours, fonts, borders, visibility. One builder per container.

#include "strip_mixer.h"

#include "communication_log.h"
#include "design.h"
#include "design_widgets.h"
#include "keyboard_access.h"

#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <array>

namespace stripmixer {

namespace {

// Every control in the window passes through here. The object name is copied into a QString at
// once, so a temporary name buffer is enough. The same pointer comes back typed as the concrete
// widget, so callers can go on setting it up. Geometry is always a twipsRect, relative to the
// parent.
template <class Widget>
Widget *place(Widget *widget, const char *name, const QRect &geometry)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

// Each frame starts as a DesignFrame with an empty title, so the font can go on before any caption
// exists. Caption colour and back colour are defaults that callers may override. The colour
// mixer's frames set a black caption, and its tint frames pass an empty caption and drop the
// border.
DesignFrame *frame(QWidget *parent, const char *name, const QString &caption, const QRect &geometry,
                   const QFont &font = designFont(Face::Comic, 9.75, true, true))
{
    auto *box = place(new DesignFrame(QString(), parent), name, geometry);
    // The caption comes after the font: a caption measured in the default font would load that
    // font's engine, which nothing in the window draws with.
    box->setFont(font);
    box->setTitle(caption);
    // Else a frame is called by the caption of the frame around it.
    box->setAccessibleName(caption);
    box->setCaptionColor(kFrameCaption);
    setBackColor(box, buttonFace());
    return box;
}

// A label as designed: opaque on button face, black text, centred, no border.
QLabel *label(QWidget *parent, const char *name, const QString &caption, const QRect &geometry,
              const QFont &font, bool box)
{
    auto *text = place(new QLabel(caption, parent), name, geometry);
    text->setFont(font);
    text->setAlignment(Qt::AlignCenter);
    setBackColor(text, buttonFace());
    setForeColor(text, Qt::black);
    // Boxed labels get a one-pixel plain outline: the value read-outs beside the horizontal bars,
    // Label_Info and the status bar. The colour mixer's value labels and the coloured connection
    // labels pass false.
    if (box) {
        text->setFrameShape(QFrame::Box);
        text->setFrameShadow(QFrame::Plain);
        text->setLineWidth(1);
    }
    return text;
}

// All buttons in the window are made here, so each one gets clickOnEnter and showKeyboardFocus. A
// button created any other way would have neither.
QPushButton *button(QWidget *parent, const char *name, const QString &caption,
                    const QRect &geometry, const QFont &font)
{
    auto *push = place(new QPushButton(caption, parent), name, geometry);
    push->setFont(font);
    clickOnEnter(push);
    // Over the style's own focus line, which a coloured button can hide.
    showKeyboardFocus(push);
    return push;
}

// `caption`: what a screen reader calls the bar, its frame's caption.
QScrollBar *scrollBar(QWidget *parent, const char *name, const QString &caption,
                      Qt::Orientation orientation, const QRect &geometry, int min, int max,
                      int smallChange, int largeChange, int value)
{
    auto *bar = place(new QScrollBar(orientation, parent), name, geometry);
    // Scroll bars keep the system look whatever colour their container has.
    setBackColor(bar, buttonFace());
    bar->setAutoFillBackground(false);
    // Range comes before value because QScrollBar clamps setValue to the current range. Brightness
    // at 150, set while the default range of 0 to 99 is still in place, would end up at 99.
    bar->setRange(min, max);
    bar->setSingleStep(smallChange);
    bar->setPageStep(largeChange);
    bar->setValue(value);
    // The vertical bars are the colour bars, whose top is full intensity.
    makeLevelBar(bar, caption, orientation == Qt::Vertical);
    return bar;
}

// A picture box with the standard sunken border.
QLabel *pictureBox(QWidget *parent, const char *name, const QRect &geometry, const QPixmap &picture)
{
    // A null picture leaves an empty sunken box. Picture_Backup is made this way, with QPixmap().
    auto *box = place(new QLabel(parent), name, geometry);
    box->setFrameShape(QFrame::WinPanel);
    box->setFrameShadow(QFrame::Sunken);
    box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (!picture.isNull())
        box->setPixmap(picture);
    return box;
}

QComboBox *combo(QWidget *parent, const char *name, const QString &caption, const QRect &geometry)
{
    auto *list = place(new DesignCombo(parent), name, geometry);
    list->setFont(designFont(Face::Comic, 9.75));
    // Editable; Enter in the text must not add what was typed to the list, nor count as a pick.
    markTypedActivations(list);
    // lineEdit() is null for a QComboBox that is not editable, so the accessible-name line below
    // depends on DesignCombo being editable.
    list->setInsertPolicy(QComboBox::NoInsert);
    // The combo's name is its text; its edit is what a screen reader meets inside it.
    list->lineEdit()->setAccessibleName(caption);
    return list;
}

// Tab follows the layout: the title, then frame by frame down the left column and down the right
// one, each frame's controls top left to bottom right, then the log panel and the status bar.
void setTabOrderAsLaid(StripMixer *w)
{
    // The window's title comes first, then the controls column by column. Text_Communication is
    // left out because it does not exist yet; communicationLog() splices it in between
    // CMD_Clear_text and Label_Status_Halvorne when it is made.
    QList<QWidget *> order{w->Label_Kop, w->VScroll_Red, w->VScroll_Green, w->VScroll_Blue,
                           w->CMD_ShowColor, w->HScroll_Wait, w->HScroll_Brightness,
                           w->HScroll_NumCycles, w->CMD_Break, w->CMD_GetNumPixels,
                           w->CMD_SetNumPixels, w->Text_NumPixels};
    // The effect buttons go row by row, left before right, as buildEffects places them. 0 and 4
    // share the top row, 1 and 3 the next, then 2 and 5, 12 and 13, and 6 and 7. 8 comes last, and
    // All Animations sits to its right.
    for (int index : {0, 4, 1, 3, 2, 5, 12, 13, 6, 7, 8})
        order << w->CMD_Bottom_Top.at(index);
    order << w->CMD_All_Animations << w->CMD_Reset_Leds;
    // The pixel buttons are numbered 1 to 16, as buildSetPixel stores them, so index 0 is never
    // read.
    for (int k = 1; k <= 16; ++k)
        order << w->CMD_SetPixel.at(k);
    order << w->ComboPoorten << w->ComboBaudRate << w->CMD_ZoekPoorten << w->CMD_Verbind
          << w->CMD_Set_BGND_Color << w->CMD_Reset_Backgroud_Img << w->CMD_Close
          << w->CMD_Clear_text << w->Label_Status_Halvorne;
    // Each setTabOrder(a, b) puts b right after a, so chaining neighbours gives the whole
    // sequence. All listed widgets must already exist, which is why buildWindow calls this last.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

// The Latin-1 path is handed to designPicture.
QPixmap picture(const char *path)
{
    // A picture that is missing from the resources leaves its control empty.
    return designPicture(QString::fromLatin1(path));
}

}  // namespace

// The hidden label only serves as a store: its pixmap is drawn on the button through
// showMaskedPicture. The label must already hold its picture when this runs.
void StripMixer::showButtonPicture(QPushButton *button, const QLabel *pictureBox)
{
    showMaskedPicture(button, pictureBox->pixmap());
}

// installAccessibleInterfaces runs before any control is created. The container builders follow in
// layout order. The stacking, the focus proxy and the tab order come last, because they refer to
// controls from several builders.
void StripMixer::buildWindow()
{
    installAccessibleInterfaces();
    setObjectName(QStringLiteral("StripMixer"));
    setWindowTitle(QStringLiteral("StripMixer API"));
    setBackColor(this, kActiveBorder);
    showBackgroundPicture(designPictureParts(QStringLiteral(":/pictures/background.pix")));
    const QPixmap icon = picture(":/pictures/icon.pix");
    // Without the icon resource the window keeps its default icon.
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));

    // The logo fills the top left, 2940 by 1260 twips. The bordered box starts at x 2940 with the
    // same height, so the two make one band, 7935 twips wide, across the top.
    Picture1 = pictureBox(this, "Picture1", twipsRect(0, 0, 2940, 1260), picture(":/pictures/logo.pix"));
    Picture1->setAlignment(Qt::AlignCenter);
    setBackColor(Picture1, Qt::black);
    Picture1->setAccessibleName(QStringLiteral("Logo"));

    Image_Transparent_Frame = place(new ClickableLabel(this), "Image_Transparent_Frame",
                                    twipsRect(2940, 0, 4995, 1260));
    Image_Transparent_Frame->setFrameShape(QFrame::Box);
    Image_Transparent_Frame->setFrameShadow(QFrame::Plain);
    Image_Transparent_Frame->setLineWidth(1);
    setForeColor(Image_Transparent_Frame, Qt::black);
    // The title inside it takes the keys for the two; a screen reader hears what a click does.
    Image_Transparent_Frame->setFocusPolicy(Qt::NoFocus);
    Image_Transparent_Frame->setAccessibleName(QStringLiteral("Show communication"));

    Label_Kop = place(new ClickableLabel(QStringLiteral("RGB LED controller"), this), "Label_Kop",
                      twipsRect(3180, 240, 4500, 675));
    Label_Kop->setFont(designFont(Face::Comic, 24, true));
    // Sized to its text, so its left edge is where the title starts.
    Label_Kop->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label_Kop->adjustSize();
    Label_Kop->setAutoFillBackground(false);  // the picture behind shows through
    setForeColor(Label_Kop, kYellow);
    Label_Kop->setToolTip(QStringLiteral("Click to SHOW communication"));

    // Both pictures start hidden; nothing in this file shows them. Picture_Backup starts with no
    // picture at all.
    Picture_Disconnect = pictureBox(this, "Picture_Disconnect", twipsRect(8280, 2490, 1785, 1020),
                                    picture(":/pictures/disconnect.pix"));
    Picture_Disconnect->hide();
    Picture_Backup = pictureBox(this, "Picture_Backup", twipsRect(9000, 180, 1335, 675), QPixmap());
    Picture_Backup->hide();

    buildColorMixer();
    buildSpeed();
    buildBrightness();
    buildNumCycles();
    buildNumLeds();
    buildEffects();
    buildSetPixel();
    buildCommunication();
    buildCommand();
    buildLogPanel();
    buildStatusBar();

    Timer_CheckInterface = new QTimer(this);
    Timer_CheckInterface->setObjectName(QStringLiteral("Timer_CheckInterface"));
    // A single shot fires once per start() and must be started again for each check. This file
    // never starts it.
    Timer_CheckInterface->setInterval(2000);
    // A coarse timer may fire up to 5 % early or late; the check is meant at 2 s.
    Timer_CheckInterface->setSingleShot(true);
    Timer_CheckInterface->setTimerType(Qt::PreciseTimer);

    // The title sits on its bordered box.
    Image_Transparent_Frame->lower();
    Label_Kop->raise();
    // The box itself takes no focus, so focus aimed at it lands on Label_Kop.
    Image_Transparent_Frame->setFocusProxy(Label_Kop);

    setTabOrderAsLaid(this);
}

void StripMixer::buildColorMixer()
{
    // All three colour frames and the selected-colour panel live inside Frame6. Their coordinates
    // are relative to it.
    Frame6 = frame(this, "Frame6", QStringLiteral("Color mixer"), twipsRect(120, 1380, 3015, 3855));

    // Pointers to members let one loop fill three sets of StripMixer fields. The loop writes
    // through this->*.
    struct Colour {
        DesignFrame *StripMixer::*frame;
        DesignFrame *StripMixer::*tint;
        QScrollBar *StripMixer::*bar;
        QLabel *StripMixer::*label;
        const char *frameName, *tintName, *barName, *labelName, *caption;
        int left;
        QColor tintColor;
    };
    // Columns start 960 twips apart: 120, 1080 and 2040. Each frame is 855 wide, which leaves a
    // 105-twip gap between them.
    const std::array<Colour, 3> colours{{
        {&StripMixer::Frame_Red, &StripMixer::Frame_Red_BackColor, &StripMixer::VScroll_Red,
         &StripMixer::Label_Red, "Frame_Red", "Frame_Red_BackColor", "VScroll_Red", "Label_Red",
         "Red", 120, QColor(85, 0, 0)},
        {&StripMixer::Frame_Green, &StripMixer::Frame_Green_BackColor, &StripMixer::VScroll_Green,
         &StripMixer::Label_Green, "Frame_Green", "Frame_Green_BackColor", "VScroll_Green",
         "Label_Green", "Green", 1080, QColor(0, 128, 0)},
        {&StripMixer::Frame_Blue, &StripMixer::Frame_Blue_BackColor, &StripMixer::VScroll_Blue,
         &StripMixer::Label_Blue, "Frame_Blue", "Frame_Blue_BackColor", "VScroll_Blue", "Label_Blue",
         "Blue", 2040, QColor(0, 0, 128)},
    }};
    for (const Colour &c : colours) {
        DesignFrame *outer = frame(Frame6, c.frameName, QString::fromLatin1(c.caption),
                                   twipsRect(c.left, 360, 855, 2535),
                                   designFont(Face::SansSerif, 9.75));
        outer->setCaptionColor(Qt::black);
        // The tint frame sits inside the outer frame, 120 twips in from its left edge. The bar and
        // label are children of the tint, so its colour shows around them.
        DesignFrame *tint = frame(outer, c.tintName, QString(), twipsRect(120, 360, 615, 2055));
        tint->setBorder(false);
        setBackColor(tint, c.tintColor);
        this->*c.frame = outer;
        this->*c.tint = tint;
        // The colour bars run from 0 to 255 with steps of 1 and 10, and each starts at 205.
        this->*c.bar = scrollBar(tint, c.barName, QString::fromLatin1(c.caption), Qt::Vertical, twipsRect(120, 480, 375, 1455),
                                 0, 255, 1, 10, 205);
        this->*c.label = label(tint, c.labelName, QStringLiteral("50"), twipsRect(120, 120, 375, 255),
                               designFont(Face::SansSerif, 9.75), false);
    }

    Picture_Selected_Color = place(new QFrame(Frame6), "Picture_Selected_Color",
                                   twipsRect(120, 2940, 2775, 375));
    Picture_Selected_Color->setFrameShape(QFrame::WinPanel);
    Picture_Selected_Color->setFrameShadow(QFrame::Sunken);
    setBackColor(Picture_Selected_Color, Qt::black);
    setAccessibleRole(Picture_Selected_Color, QAccessible::Graphic);
    Picture_Selected_Color->setAccessibleName(QStringLiteral("Selected colour"));
    // The panel starts black; describeBackColor is applied to it after that.
    describeBackColor(Picture_Selected_Color);

    CMD_ShowColor = button(Frame6, "CMD_ShowColor", QStringLiteral("Show color on led strip"),
                           twipsRect(120, 3360, 2775, 375), designFont(Face::Comic, 9.75));
}

void StripMixer::buildSpeed()
{
    Frame1 = frame(this, "Frame1", QStringLiteral("Speed"), twipsRect(120, 5340, 3015, 855));
    // The speed bar runs from 0 to 500. level_handlers sends 500 minus its value as the board
    // delay, so the starting value of 50 means a delay of 450.
    HScroll_Wait = scrollBar(Frame1, "HScroll_Wait", Frame1->title(), Qt::Horizontal, twipsRect(120, 360, 2055, 330),
                             0, 500, 10, 50, 50);
    Label_Wait = label(Frame1, "Label_Wait", QStringLiteral("50"), twipsRect(2280, 360, 615, 330),
                       designFont(Face::Comic, 9.75), true);
}

void StripMixer::buildBrightness()
{
    Frame9 = frame(this, "Frame9", QStringLiteral("Brightness"), twipsRect(120, 6300, 3015, 855));
    // The brightness bar starts at 1, not 0, so the lowest value it can send is 1. Its label
    // starts at 150 to match the bar.
    HScroll_Brightness = scrollBar(Frame9, "HScroll_Brightness", Frame9->title(), Qt::Horizontal,
                                   twipsRect(120, 360, 2055, 330), 1, 255, 1, 10, 150);
    Label_Brightness = label(Frame9, "Label_Brightness", QStringLiteral("150"),
                             twipsRect(2280, 360, 615, 330), designFont(Face::Comic, 9.75), true);
}

void StripMixer::buildNumCycles()
{
    Frame2 = frame(this, "Frame2", QStringLiteral("Number of cycles"), twipsRect(120, 7260, 3015, 855));
    // The cycle count runs from 1 to 100 and starts at 1. Label_NumCycles shows the same starting
    // value.
    HScroll_NumCycles = scrollBar(Frame2, "HScroll_NumCycles", Frame2->title(), Qt::Horizontal,
                                  twipsRect(120, 360, 975, 315), 1, 100, 1, 5, 1);
    Label_NumCycles = label(Frame2, "Label_NumCycles", QStringLiteral("1"),
                            twipsRect(1200, 360, 495, 375), designFont(Face::Comic, 9.75), true);
    Label_Round = label(Frame2, "Label_Round", QStringLiteral("-"), twipsRect(1680, 360, 495, 375),
                        designFont(Face::Comic, 9.75), true);
    CMD_Break = button(Frame2, "CMD_Break", QStringLiteral("Break"), twipsRect(2280, 360, 615, 375),
                       designFont(Face::Comic, 9));
    // Break starts disabled; nothing in this file enables it.
    CMD_Break->setEnabled(false);
}

void StripMixer::buildNumLeds()
{
    Frame3 = frame(this, "Frame3", QStringLiteral("Number of leds"), twipsRect(120, 8220, 3015, 1155));
    CMD_GetNumPixels = button(Frame3, "CMD_GetNumPixels", QStringLiteral("Get NumPixels"),
                              twipsRect(240, 360, 1935, 330), designFont(Face::Comic, 9));
    Label_NumPixels = label(Frame3, "Label_NumPixels", QStringLiteral("-"),
                            twipsRect(2280, 360, 615, 330), designFont(Face::Comic, 9.75), true);
    CMD_SetNumPixels = button(Frame3, "CMD_SetNumPixels", QStringLiteral("Set NumPixels"),
                              twipsRect(240, 720, 1935, 330), designFont(Face::Comic, 9));
    // The text after the font, so it is laid out once, in the font it shows in.
    const QFont fieldFont = designFont(Face::Comic, 9.75);
    // The same fieldFont goes to madeInFont and to setFont, so the edit is both created and kept
    // in one font.
    Text_NumPixels = place(madeInFont(fieldFont, [this] { return new QLineEdit(Frame3); }),
                           "Text_NumPixels", twipsRect(2280, 720, 615, 330));
    Text_NumPixels->setFont(fieldFont);
    Text_NumPixels->setAlignment(Qt::AlignCenter);
    Text_NumPixels->setText(QStringLiteral("-"));
}

void StripMixer::buildEffects()
{
    Frame5 = frame(this, "Frame5", QStringLiteral("Effects (controlled by the Arndino)"),
                   twipsRect(3240, 1380, 4575, 3075));

    struct Effect {
        int index;
        const char *caption;
        // A default-constructed QColor is invalid, which is the test used below.
        QColor backColor;  // invalid: a standard button
        const char *toolTip;
        int left, top;
    };
    // Indexes are the keys of CMD_Bottom_Top and need not be in order. Rows run 360 twips apart,
    // in two columns at x 240 and x 2400.
    const Effect effects[] = {
        {0, "Bottom Top Red", QColor(255, 128, 128), nullptr, 240, 360},
        {1, "Bottom Top Green", QColor(128, 255, 128), nullptr, 240, 720},
        {2, "Bottom Top Blue", QColor(128, 128, 255), nullptr, 240, 1080},
        {12, "Bottom Top RGB", QColor(), "Use selectred RGB color.", 240, 1440},
        {6, "Rainbow", QColor(), nullptr, 240, 1800},
        {8, "TheaterChaseRainbow", QColor(), nullptr, 240, 2160},
        {4, "TheaterChase Red", QColor(255, 128, 128), nullptr, 2400, 360},
        {3, "TheaterChase White", QColor(255, 255, 255), nullptr, 2400, 720},
        {5, "TheaterChase Blue", QColor(128, 128, 255), nullptr, 2400, 1080},
        {13, "Bottom Top RGB RND", QColor(), "RND = random colors.", 2400, 1440},
        {7, "RainbowCycle", QColor(), nullptr, 2400, 1800},
    };
    for (const Effect &effect : effects) {
        // Effect 12, for example, becomes the object name CMD_Bottom_Top_12. constData stays valid
        // while name lives, which covers the call to place.
        const QByteArray name = "CMD_Bottom_Top_" + QByteArray::number(effect.index);
        QPushButton *push = button(Frame5, name.constData(), QString::fromLatin1(effect.caption),
                                   twipsRect(effect.left, effect.top, 1920, 360),
                                   designFont(Face::Comic, 8.25));
        if (effect.backColor.isValid())
            setBackColor(push, effect.backColor);
        if (effect.toolTip)
            push->setToolTip(QString::fromLatin1(effect.toolTip));
        CMD_Bottom_Top[effect.index] = push;
    }

    CMD_All_Animations = button(Frame5, "CMD_All_Animations", QStringLiteral("All Animations"),
                                twipsRect(2400, 2160, 1935, 360), designFont(Face::Comic, 8.25));
    CMD_Reset_Leds = button(Frame5, "CMD_Reset_Leds", QStringLiteral("Reset Leds"),
                            twipsRect(240, 2520, 1920, 360), designFont(Face::Comic, 9));
    setBackColor(CMD_Reset_Leds, QColor(255, 192, 128));
    Label_Info = label(Frame5, "Label_Info", QStringLiteral("-"), twipsRect(2400, 2520, 1935, 360),
                       designFont(Face::Comic, 9), true);
}

void StripMixer::buildSetPixel()
{
    Frame7 = frame(this, "Frame7", QStringLiteral("SetPixel"), twipsRect(3240, 4560, 4575, 1155));
    for (int k = 1; k <= 16; ++k) {
        const int column = (k - 1) % 8;
        // The first eight buttons fill the top row and the next eight the row below. For k = 9 the
        // column is 0 and the top is 690. For k = 16 the column is 7, so the left is 360 + 3360 =
        // 3720 and the button ends at 4185, inside the 4575-wide frame.
        const int top = k <= 8 ? 360 : 690;
        const QByteArray name = "CMD_SetPixel_" + QByteArray::number(k);
        QPushButton *push = button(Frame7, name.constData(), QString::number(k),
                                   twipsRect(360 + 480 * column, top, 465, 330),
                                   designFont(Face::Comic, 8.25));
        setBackColor(push, buttonFace());  // off
        // Each button starts in buttonFace, marked as off, before makePixelButton gets its number.
        makePixelButton(push, k);
        CMD_SetPixel[k] = push;
    }
}

void StripMixer::buildCommunication()
{
    Frame_Communication = frame(this, "Frame_Communication", QStringLiteral("Communication"),
                                twipsRect(3240, 5820, 4575, 2535));

    // The three connection labels share this strip. Not connected spans 0 to 1755 and Busy 1680 to
    // 3000, overlapping it by 75; Ready spans 3000 to 4035. Only Not connected starts visible.
    Picture_Status = place(new QFrame(Frame_Communication), "Picture_Status",
                           twipsRect(240, 360, 4095, 360));
    Picture_Status->setFrameShape(QFrame::NoFrame);
    setBackColor(Picture_Status, buttonFace());
    // SetStatus gives it the shown label's text, so a screen reader hears every change.
    setAccessibleRole(Picture_Status, QAccessible::StatusBar);

    const QFont statusFont = designFont(Face::Comic, 9.75, true, true);
    Label_NotConnected = label(Picture_Status, "Label_NotConnected", QStringLiteral("Not connected"),
                               twipsRect(0, 0, 1755, 360), statusFont, false);
    setBackColor(Label_NotConnected, kRed);
    Label_Busy = label(Picture_Status, "Label_Busy", QStringLiteral("Busy"),
                       twipsRect(1680, 0, 1320, 360), statusFont, false);
    setBackColor(Label_Busy, kYellow);
    Label_Busy->hide();
    Label_Ready = label(Picture_Status, "Label_Ready", QStringLiteral("Ready"),
                        twipsRect(3000, 0, 1035, 360), statusFont, false);
    setBackColor(Label_Ready, kLightGreen);
    Label_Ready->hide();

    ComboPoorten = combo(Frame_Communication, "ComboPoorten", QStringLiteral("Com port"),
                         twipsRect(240, 840, 1920, 390));
    ComboBaudRate = combo(Frame_Communication, "ComboBaudRate", QStringLiteral("Baud rate"),
                          twipsRect(2400, 840, 1920, 390));
    // Before any rate is listed, the combo's edit shows this text.
    ComboBaudRate->setEditText(QStringLiteral("Baud Rate"));

    CMD_ZoekPoorten = button(Frame_Communication, "CMD_ZoekPoorten", QString(),
                             twipsRect(240, 1320, 1920, 1095), designFont(Face::Comic, 9.75));
    CMD_Verbind = button(Frame_Communication, "CMD_Verbind", QString(),
                         twipsRect(2400, 1290, 1920, 1095), designFont(Face::Comic, 9.75));
    // The Connect/Disconnect state is kept in the tag property. nameFollowsProperty makes the
    // accessible name track it, so changing the tag also renames the button for a screen reader.
    CMD_Verbind->setProperty("tag", QStringLiteral("Connect"));
    // The pictures carry the buttons' words; a screen reader needs them as names.
    CMD_ZoekPoorten->setAccessibleName(QStringLiteral("Find Com Ports"));
    nameFollowsProperty(CMD_Verbind, "tag");
    // keepFocusThroughDisable is applied to CMD_Verbind alone.
    keepFocusThroughDisable(CMD_Verbind);
}

void StripMixer::buildCommand()
{
    Frame_Command = frame(this, "Frame_Command", QStringLiteral("Command"),
                          twipsRect(3240, 8460, 4575, 915));
    CMD_Set_BGND_Color = button(Frame_Command, "CMD_Set_BGND_Color", QStringLiteral("Set BGND Color"),
                                twipsRect(300, 360, 1635, 390), designFont(Face::Comic, 9));
    CMD_Reset_Backgroud_Img = button(Frame_Command, "CMD_Reset_Backgroud_Img",
                                     QStringLiteral("Reset BGND Img"),
                                     twipsRect(1920, 360, 1695, 390), designFont(Face::Comic, 9));
    // The three command buttons run left to right across the frame. Each starts where the previous
    // one ends, give or take a few twips.
    CMD_Close = button(Frame_Command, "CMD_Close", QStringLiteral("Close"),
                       twipsRect(3600, 360, 675, 390), designFont(Face::Comic, 9));
}

void StripMixer::buildLogPanel()
{
    // The panel sits at x 7920, right of every other frame, which is the part cut off in the
    // compact window.
    Frame8 = frame(this, "Frame8", QStringLiteral("Communication"), twipsRect(7920, 1395, 2775, 8475));
    CMD_Clear_text = button(Frame8, "CMD_Clear_text", QStringLiteral("Clear Text"),
                            twipsRect(180, 360, 2415, 315), designFont(Face::Comic, 9));
    // Text_Communication comes when first needed (communicationLog()).

    // Hidden: it only keeps the Connect picture for CMD_Verbind.
    Picture_Connect = pictureBox(Frame8, "Picture_Connect", twipsRect(360, 2220, 1785, 1020),
                                 picture(":/pictures/connect.pix"));
    Picture_Connect->hide();
    // Cut off in the compact window, so out of reach of the keys and of screen readers too.
    Frame8->hide();

    // This needs CMD_Verbind from buildCommunication and Picture_Connect from just above, so
    // buildLogPanel must run after buildCommunication.
    showButtonPicture(CMD_Verbind, Picture_Connect);
    showMaskedPicture(CMD_ZoekPoorten, picture(":/pictures/find_com_ports.pix"));
}

CommunicationLog *StripMixer::communicationLog()
{
    // The log is made on the first call only. Every later call returns the same widget, parented
    // to Frame8.
    if (Text_Communication)
        return Text_Communication;
    const QFont logFont = designFont(Face::Comic, 8.25);
    Text_Communication = place(madeInFont(logFont, [this] { return new CommunicationLog(Frame8); }),
                               "Text_Communication", twipsRect(180, 840, 2415, 7455));
    Text_Communication->setFont(logFont);
    setBackColor(Text_Communication, Qt::black);
    setForeColor(Text_Communication, kLogText);
    // Between Clear Text and the status bar, as laid out.
    QWidget::setTabOrder(CMD_Clear_text, Text_Communication);
    QWidget::setTabOrder(Text_Communication, Label_Status_Halvorne);
    // Shown with its panel; made after the window was shown, it would otherwise stay hidden.
    Text_Communication->show();
    return Text_Communication;
}

void StripMixer::buildStatusBar()
{
    const QFont statusFont = designFont(Face::Comic, 8.25);
    // The three status boxes share the row at y 9540. Baud spans 120 to 2475, Connected 2460 to
    // 5175 and the third 5160 to 7815, each overlapping its neighbour by 15 twips.
    Label_Status_Baud = label(this, "Label_Status_Baud", QStringLiteral("Label Baud rate"),
                              twipsRect(120, 9540, 2355, 330), statusFont, true);
    setBackColor(Label_Status_Baud, kStatusBarBack);
    Label_Status_Connected = label(this, "Label_Status_Connected", QStringLiteral("Label Connected"),
                                   twipsRect(2460, 9540, 2715, 330), statusFont, true);
    setBackColor(Label_Status_Connected, kStatusBarBack);

    // The caption comes from kPublisherAddress as Latin-1. The label is clickable and shows a
    // cross cursor.
    Label_Status_Halvorne = place(new ClickableLabel(QString::fromLatin1(kPublisherAddress), this),
                                  "Label_Status_Halvorne", twipsRect(5160, 9540, 2655, 330));
    Label_Status_Halvorne->setFont(designFont(Face::Comic, 8.25, true));
    Label_Status_Halvorne->setAlignment(Qt::AlignCenter);
    Label_Status_Halvorne->setFrameShape(QFrame::Box);
    Label_Status_Halvorne->setFrameShadow(QFrame::Plain);
    Label_Status_Halvorne->setLineWidth(1);
    setBackColor(Label_Status_Halvorne, kStatusBarBack);
    setForeColor(Label_Status_Halvorne, kFrameCaption);
    Label_Status_Halvorne->setCursor(Qt::CrossCursor);
    Label_Status_Halvorne->setAccessibleDescription(QStringLiteral("Info"));
}

}  // namespace stripmixer
