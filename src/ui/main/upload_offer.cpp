// The sketch onto the board from the window: the offer beside the messages that find no sketch of
// ours, the progress dialog, and the connection once it is on.

#include "strip_mixer.h"

#include "com_ports.h"
#include "form_zoeken.h"
#include "message_title.h"
#include "sketch_image.h"
#include "sketch_upload.h"
#include "wire_text.h"

#include <QComboBox>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace stripmixer {

namespace {

StripMixer::UploadOfferHook &uploadOfferHook()
{
    static StripMixer::UploadOfferHook hook;
    return hook;
}

const QString kUploadText = QStringLiteral("Upload StripMixer_Effects_01");

// A handler still at work (Connect's handshake, an effect run) is left to finish first; this
// many tenths of a second at most.
constexpr int kStartTries = 600;

}  // namespace

void StripMixer::setUploadOfferHook(UploadOfferHook hook)
{
    uploadOfferHook() = std::move(hook);
}

void StripMixer::sketchMissingMessage(const std::string &text, int comNumber, MessageIcon icon,
                                      const std::string &title)
{
    const QString shownTitle = title.empty() ? QString::fromLatin1(kApplicationTitle) : fromWire(title);
    if (m_formZoeken && m_formZoeken->isVisible())
        hideSearchWindow();
    bool chosen = false;
    if (const UploadOfferHook &hook = uploadOfferHook()) {
        chosen = hook(fromWire(text), icon, shownTitle);
    } else if (comNumber <= 0 || m_sketchUpload || hasMessageBoxHook()) {
        // Tests that only watch messages see this one as any other.
        messageBox(text, icon, title);
        return;
    } else {
        QMessageBox box(this);
        box.setWindowTitle(shownTitle);
        QString shown = fromWire(text);
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar(u'\r'), QChar(u'\n'));
        box.setTextFormat(Qt::PlainText);
        box.setText(shown);
        box.setIcon(icon == MessageIcon::Critical      ? QMessageBox::Critical
                    : icon == MessageIcon::Information ? QMessageBox::Information
                                                       : QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok);
        QPushButton *upload = box.addButton(kUploadText, QMessageBox::ActionRole);
        upload->setObjectName(QStringLiteral("CMD_UploadSketch"));
        // The design's OK stays what Enter and Escape give.
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        makeRoomForTitle(box);
        box.exec();
        chosen = box.clickedButton() == upload;
    }
    if (chosen && comNumber > 0) {
        // Not from inside the link's handshake: once Connect's handler has let the port go.
        QTimer::singleShot(0, this, [this, comNumber] { startChosenUpload(comNumber, kStartTries); });
    }
}

void StripMixer::startChosenUpload(int comNumber, int triesLeft)
{
    const LinkState state = m_link.state();
    const bool handlerAtWork = !CMD_Verbind->isEnabled() || state == LinkState::Identifying
                               || state == LinkState::Exchanging || state == LinkState::Playing;
    if (handlerAtWork && triesLeft > 0) {
        QTimer::singleShot(100, this, [this, comNumber, triesLeft] {
            startChosenUpload(comNumber, triesLeft - 1);
        });
        return;
    }
    // The board needs its port to itself: a connection that stayed open (another sketch met
    // during an effect) is closed as Disconnect closes it.
    if (m_link.isConnected())
        ResetConnection();
    uploadSketch(comNumber);
}

void StripMixer::uploadSketch(int comNumber)
{
    if (m_sketchUpload || m_link.isConnected())
        return;
    const QString portName = QStringLiteral("Com %1").arg(comNumber);
#ifdef _WIN32
    const QString device = QStringLiteral("COM%1").arg(comNumber);
#else
    const QString device = QString::fromStdString(comDevicePath(comNumber));
#endif
    auto *upload = new SketchUpload(device, portName, findSketchImage(), this);
    m_sketchUpload = upload;
    QProgressDialog *dialog = makeUploadDialog(portName);

    // Connect stays off meanwhile, and with it the port list's rescans, which open every port.
    CMD_Verbind->setEnabled(false);
    connect(upload, &SketchUpload::progress, dialog, [dialog](int percent, const QString &phase) {
        dialog->setLabelText(phase + QStringLiteral("…"));
        dialog->setValue(percent);
    });
    connect(dialog, &QProgressDialog::canceled, upload, &SketchUpload::cancel);
    connect(upload, &SketchUpload::finished, this,
            [this, upload, dialog, portName] { uploadFinished(upload, dialog, portName); });
    dialog->show();
    upload->start();
}

QProgressDialog *StripMixer::makeUploadDialog(const QString &portName)
{
    auto *dialog = new QProgressDialog(this);
    dialog->setObjectName(QStringLiteral("SketchUploadDialog"));
    dialog->setWindowTitle(kUploadText);
    dialog->setLabelText(QStringLiteral("Looking for the bootloader on %1…").arg(portName));
    dialog->setCancelButtonText(QStringLiteral("Cancel"));
    dialog->setRange(0, 100);
    dialog->setValue(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumWidth(std::max(420, titleRoom(dialog->windowTitle())));
    return dialog;
}

void StripMixer::uploadFinished(SketchUpload *upload, QProgressDialog *dialog, const QString &portName)
{
    const bool uploaded = upload->outcome() == SketchUpload::Outcome::Uploaded;
    const QString result = upload->resultText();
    dialog->disconnect(upload);
    upload->disconnect(dialog);
    dialog->hide();
    dialog->deleteLater();
    upload->deleteLater();
    m_sketchUpload = nullptr;
    CMD_Verbind->setEnabled(true);
    if (!uploaded) {
        showMessage(result, MessageIcon::Critical, kUploadText);
        return;
    }
    // On the board now: connect to it as the Connect button does.
    const int index = ComboPoorten->findText(portName);
    if (index >= 0)
        ComboPoorten->setCurrentIndex(index);
    else
        ComboPoorten->setEditText(portName);
    QTimer::singleShot(0, this, [this] {
        if (!m_link.isConnected() && CMD_Verbind->property("tag").toString() == QStringLiteral("Connect"))
            CMD_Verbind_Click();
    });
}

}  // namespace stripmixer
