// The log panel, the window background and the Info box.

#include "strip_mixer.h"

#include "communication_log.h"
#include "design.h"
#include "design_widgets.h"
#include "stripmixer_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>

namespace stripmixer {

namespace {

// Title area, in the window's own units (15 twips): compact, then wide.
constexpr int kFrameWidthCompact = 333;
constexpr int kFrameWidthWide = 539;
constexpr int kKopLeftCompact = 212;
constexpr int kKopLeftWide = 320;

}  // namespace

void StripMixer::connectPanelSignals()
{
    connect(Image_Transparent_Frame, &ClickableLabel::clicked, this,
            &StripMixer::Image_Transparent_Frame_Click);
    connect(Label_Kop, &ClickableLabel::clicked, this, &StripMixer::Label_Kop_Click);
    connect(CMD_Clear_text, &QPushButton::clicked, this, &StripMixer::CMD_Clear_text_Click);
    connect(CMD_Set_BGND_Color, &QPushButton::clicked, this, &StripMixer::CMD_Set_BGND_Color_Click);
    connect(CMD_Reset_Backgroud_Img, &QPushButton::clicked, this,
            &StripMixer::CMD_Reset_Backgroud_Img_Click);
    connect(Label_Status_Halvorne, &ClickableLabel::clicked, this,
            &StripMixer::Label_Status_Halvorne_Click);
}

void StripMixer::Show_Communication()
{
    // The width itself says which way to go, so the two title controls never disagree.
    if (width() == kCompactWidth) {
        setFixedSize(kWideWidth, kHeight);
        Image_Transparent_Frame->resize(kFrameWidthWide, Image_Transparent_Frame->height());
        Label_Kop->move(kKopLeftWide, Label_Kop->y());
        Label_Kop->setToolTip(QStringLiteral("Click to HIDE communication"));
        communicationLog();  // the panel opens with its log, made now if nothing was logged yet
        // Within reach of the keys and screen readers only while it can be seen.
        Frame8->show();
        Image_Transparent_Frame->setAccessibleName(QStringLiteral("Hide communication"));
    } else {
        setFixedSize(kCompactWidth, kHeight);
        Image_Transparent_Frame->resize(kFrameWidthCompact, Image_Transparent_Frame->height());
        Label_Kop->move(kKopLeftCompact, Label_Kop->y());
        Label_Kop->setToolTip(QStringLiteral("Click to SHOW communication"));
        Frame8->hide();
        Image_Transparent_Frame->setAccessibleName(QStringLiteral("Show communication"));
    }
}

void StripMixer::Image_Transparent_Frame_Click()
{
    Show_Communication();
}

void StripMixer::Label_Kop_Click()
{
    Show_Communication();
}

void StripMixer::CMD_Clear_text_Click()
{
    if (Text_Communication)
        Text_Communication->clearLog();
}

void StripMixer::CMD_Set_BGND_Color_Click()
{
    setBackColor(this, backColor(Picture_Selected_Color));
    showBackgroundPicture({});
}

void StripMixer::CMD_Reset_Backgroud_Img_Click()
{
    // The colour stays; the picture covers it.
    showBackgroundPicture(Picture_Backup->property(kKeptPicture).value<PictureParts>());
}

void StripMixer::Label_Status_Halvorne_Click()
{
    showMessage(infoText(), MessageIcon::Information);
}

QString StripMixer::versionText()
{
    return QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
}

QString StripMixer::infoText()
{
    const QString folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    return QStringLiteral("StripMixer ") + versionText()
           + QStringLiteral("\rCopyright \u00A9 Halvorne. All rights reserved.\r")
           + QString::fromLatin1(kPublisherAddress)
           + QStringLiteral("\r\rThe program runs from:\r") + folder;
}

}  // namespace stripmixer
