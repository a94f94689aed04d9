#include "strip_mixer.h"

#include "communication_log.h"
#include "design.h"
#include "design_widgets.h"
#include "form_zoeken.h"
#include "hangup_watch.h"
#include "message_title.h"
#include "port_watch.h"
#include "wire_text.h"
#ifdef Q_OS_WIN
#include "running_mark.h"
#endif

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace stripmixer {

namespace {

StripMixer::MessageBoxHook &messageBoxHook()
{
    static StripMixer::MessageBoxHook hook;
    return hook;
}

}  // namespace

StripMixer::StripMixer(SerialPort &port, Clock &clock, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_link(port, clock, *this)
    , m_endAction([] {
        std::fflush(nullptr);
        std::_Exit(0);
    })
{
#ifdef Q_OS_WIN
    holdRunningMark();  // the installer waits while it is held
#endif
    installFonts();
    // Fusion draws each button's bevel once into a picture and keeps it in the pixmap cache under
    // the button's own palette: here about 350 KB held from the first paint on, to spare a few
    // microseconds when a button is drawn again. Drawn without the cache the pixels are the same.
    QPixmapCache::setCacheLimit(0);
    m_hangUpWatch = new HangUpWatch(m_link, this);
    buildWindow();
    m_plainTitle = foreColor(Label_Kop);
    m_portList = new PortList(m_link, *ComboPoorten, this);
    connect(m_portList, &PortList::plugSettled, this, &StripMixer::followPlug);
    connectSignals();
    Form_Load();
}

StripMixer::~StripMixer()
{
    // Nothing is left holding the port when the window goes another way than ending.
    if (m_link.isConnected())
        m_link.CloseConnection();
}

void StripMixer::installFonts()
{
    installDesignFonts();
}

void StripMixer::connectSignals()
{
    connect(CMD_ZoekPoorten, &QPushButton::clicked, this, &StripMixer::CMD_ZoekPoorten_Click);
    connect(CMD_Verbind, &QPushButton::clicked, this, &StripMixer::CMD_Verbind_Click);
    connect(ComboBaudRate, &QComboBox::activated, this, &StripMixer::ComboBaudRate_Click);
    connect(Timer_CheckInterface, &QTimer::timeout, this, &StripMixer::Timer_CheckInterface_Timer);
    connect(CMD_Close, &QPushButton::clicked, this, &StripMixer::CMD_Close_Click);
    connectMixerSignals();
    connectPixelSignals();
    connectLevelSignals();
    connectEffectSignals();
    connectPanelSignals();
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &StripMixer::endProgram);
}

void StripMixer::Form_Load()
{
    setFixedSize(kCompactWidth, kHeight);
    // A window of fixed size has nothing to maximize: its frame offers no button for it.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    // A picture box's own picture would be the whole drawing; it keeps the shown parts instead.
    Picture_Backup->setProperty(kKeptPicture, QVariant::fromValue(m_backgroundPicture));

    setWindowTitle(QStringLiteral("StripMixer ") + versionText());

    m_portList->start();

    ComboBaudRate->addItems({QStringLiteral("9600"), QStringLiteral("14400"), QStringLiteral("19200"),
                             QStringLiteral("38400"), QStringLiteral("57600"),
                             QStringLiteral("115200"), QStringLiteral("128000")});
    // Adding the first entry selects it; the text stays "Baud Rate" (115200 when connecting).
    ComboBaudRate->setCurrentIndex(-1);
    ComboBaudRate->setEditText(QStringLiteral("Baud Rate"));

    Label_Status_Baud->setText(QStringLiteral("115200 Baud"));
    // The rate the remembered board answered at, when that board is the one shown.
    if (const quint32 remembered = m_portList->rememberedRate()) {
        const QString rate = QString::number(remembered);
        ComboBaudRate->setCurrentIndex(ComboBaudRate->findText(rate));
        ComboBaudRate->setEditText(rate);
        Label_Status_Baud->setText(rate + QStringLiteral(" Baud"));
    }
    Label_Status_Connected->setText(QStringLiteral("Not connected"));
    setBackColor(Label_Status_Connected, backColor(Label_NotConnected));

    SelectedColor();
    SetStatus(0);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        QPoint at = area.center() - rect().center();
        // Taller than the room above the taskbar (150 % on a 1080-line screen): the title bar
        // stays on the screen, so the window can still be moved and closed.
        at.setY(std::max(at.y(), area.top()));
        move(at);
    }
}

void StripMixer::followPlug()
{
    // While connected the list stays as it is; a disconnect looks again.
    if (m_link.state() != LinkState::Closed)
        return;
    m_portList->follow();
}

void StripMixer::rememberPort()
{
    m_portList->remember(m_link.portNumber(), baudRateFromText(baudComboText()));
}

void StripMixer::SetStatus(int code)
{
    QLabel *shown = nullptr;
    switch (code) {
    case 0: shown = Label_NotConnected; break;
    case 1: shown = Label_Ready; break;
    case 2: shown = Label_Busy; break;
    default: return;
    }
    Label_NotConnected->setVisible(shown == Label_NotConnected);
    Label_Ready->setVisible(shown == Label_Ready);
    Label_Busy->setVisible(shown == Label_Busy);
    setBackColor(Picture_Status, backColor(shown));
    // A name change is what a screen reader announces of the status strip.
    Picture_Status->setAccessibleName(shown->text());
    // A blocking wait often follows at once and nothing is painted during it: show the strip
    // now. Its repaint leaves a label shown just now unpainted, so that one is repainted too.
    Picture_Status->repaint();
    shown->repaint();
}

void StripMixer::SelectedColor()
{
    setBackColor(Picture_Selected_Color, QColor(255 - VScroll_Red->value(), 255 - VScroll_Green->value(),
                                           255 - VScroll_Blue->value()));
}

void StripMixer::linkStateChanged(LinkState state)
{
    if (state == LinkState::Ready)
        m_runShowing = false;
    // Clicks put off for a connection that has gone are for nobody.
    if (state == LinkState::Closed) {
        m_deferred.clear();
        return;
    }
    if (state != LinkState::Ready || m_deferred.empty() || m_deferredPosted)
        return;
    // Run from the event loop, once the handler that made the link Ready has returned.
    m_deferredPosted = true;
    QMetaObject::invokeMethod(this, [this] {
        m_deferredPosted = false;
        runDeferred();
    }, Qt::QueuedConnection);
}

Response StripMixer::admit(Control control, std::function<void()> later, int key)
{
    const Response response = respond(control, m_link.state());
    if ((response == Response::Now || response == Response::Nested || response == Response::Later)
        && m_ownWaits[static_cast<std::size_t>(control)] > 0)
        return Response::Refused;  // a press during its own wait
    if (response != Response::Later)
        return response;
    const auto queued = std::find_if(m_deferred.begin(), m_deferred.end(), [&](const Deferred &d) {
        return d.control == control && d.key == key;
    });
    if (queued == m_deferred.end())
        m_deferred.push_back({control, key, m_link.connection(), std::move(later)});
    else if (control == Control::Pixel)
        m_deferred.erase(queued);  // clicked again: the pixel stays as the board has it
    return Response::Later;
}

void StripMixer::runDeferred()
{
    while (!m_deferred.empty() && m_link.state() == LinkState::Ready) {
        Deferred next = std::move(m_deferred.front());
        m_deferred.erase(m_deferred.begin());
        if (m_link.isOn(next.connection))
            next.action();
    }
}

StripMixer::OwnWait::OwnWait(StripMixer &window, Control control)
    : m_count(window.m_ownWaits[static_cast<std::size_t>(control)])
{
    ++m_count;
}

StripMixer::OwnWait::~OwnWait()
{
    --m_count;
}

bool StripMixer::isReadyVisible() const
{
    return !Label_Ready->isHidden();
}

bool StripMixer::isBusyVisible() const
{
    return !Label_Busy->isHidden();
}

void StripMixer::appendToLog(const std::string &entry)
{
    CommunicationLog *log = communicationLog();
    log->appendEntry(fromWire(entry));
    log->repaint();
}

QString StripMixer::communicationText() const
{
    return Text_Communication ? Text_Communication->text() : QString();
}

void StripMixer::setMessageBoxHook(MessageBoxHook hook)
{
    messageBoxHook() = std::move(hook);
}

bool StripMixer::hasMessageBoxHook()
{
    return static_cast<bool>(messageBoxHook());
}

void StripMixer::messageBox(const std::string &text, MessageIcon icon, const std::string &title)
{
    QString shown = fromWire(text);
    // A port failing under a lost connection means its device went: say which, and what helps.
    // The design's words come first, as they always did.
    const QString gone = std::exchange(m_goneBoard, QString());
    const bool portFailed = shown.startsWith(QStringLiteral("ReadFile failed"))
                            || shown.startsWith(QStringLiteral("WriteFile failed"));
    if (!gone.isEmpty() && portFailed)
        shown += QStringLiteral("\r\rThe board on %1 went away: it was unplugged, or its cable came "
                                "loose. Plug it in again and click Connect.").arg(gone);
    showMessage(shown, icon, fromWire(title));
}

void StripMixer::showMessage(const QString &text, MessageIcon icon, const QString &title)
{
    const QString caption = title.isEmpty() ? QString::fromLatin1(kApplicationTitle) : title;
    // The message takes the place of the search window; it is not left standing behind it.
    if (m_formZoeken && m_formZoeken->isVisible())
        hideSearchWindow();
    if (const MessageBoxHook &hook = messageBoxHook()) {
        hook(text, icon, caption);
        return;
    }
    QMessageBox box(this);
    box.setWindowTitle(caption);
    // The texts break their lines with a lone CR; shown as plain text, whatever they carry.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar(u'\r'), QChar(u'\n'));
    box.setTextFormat(Qt::PlainText);
    box.setText(shown);
    switch (icon) {
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MessageIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    makeRoomForTitle(box);
    box.exec();
}

std::string StripMixer::portComboText() const
{
    return toWire(ComboPoorten->currentText());
}

std::string StripMixer::baudComboText() const
{
    return toWire(ComboBaudRate->currentText());
}

int StripMixer::redPosition() const { return VScroll_Red->value(); }
int StripMixer::greenPosition() const { return VScroll_Green->value(); }
int StripMixer::bluePosition() const { return VScroll_Blue->value(); }
int StripMixer::waitValue() const { return HScroll_Wait->value(); }
int StripMixer::brightnessValue() const { return HScroll_Brightness->value(); }

void StripMixer::showNumPixels(const std::string &count)
{
    Label_NumPixels->setText(fromWire(count));
    Label_NumPixels->repaint();
}

void StripMixer::clearEffectInfo()
{
    Label_Info->setText(QStringLiteral("-"));
    setBackColor(Label_Info, buttonFace());
    Label_Info->repaint();
}

void StripMixer::showConnected()
{
    Label_Status_Connected->setText(QStringLiteral("Connected"));
    setBackColor(Label_Status_Connected, backColor(Label_Ready));
    Label_Status_Connected->setToolTip(QStringLiteral("Com %1: ").arg(m_link.portNumber())
                                       + m_portList->describe(m_link.portNumber()));
    Label_Status_Connected->repaint();
}

void StripMixer::showDisconnected()
{
    CMD_Verbind->setProperty("tag", QStringLiteral("Connect"));
    showButtonPicture(CMD_Verbind, Picture_Connect);
    Label_Status_Connected->setText(QStringLiteral("Not connected"));
    setBackColor(Label_Status_Connected, backColor(Label_NotConnected));
    Label_Status_Connected->setToolTip(QString());
    ComboBaudRate->setEnabled(true);
    // Devices may have come or gone while the list stood still.
    m_portList->watch().recheckSoon();
}

void StripMixer::setEndAction(std::function<void()> action)
{
    m_endAction = std::move(action);
}

void StripMixer::CMD_Close_Click()
{
    endProgram();
}

void StripMixer::closeEvent(QCloseEvent *event)
{
    endProgram();
    event->accept();
}

void StripMixer::endProgram()
{
    if (m_link.isConnected())
        m_link.CloseConnection();
    if (m_endAction)
        m_endAction();
}

void StripMixer::showBackgroundPicture(const PictureParts &picture)
{
    m_backgroundPicture = picture;
    m_backgroundCovers = picture.region();
    // With the picture the window paints every pixel itself: filled in first by Qt as well, the
    // background cost more than the picture.
    setAttribute(Qt::WA_OpaquePaintEvent, !picture.isNull());
    update();
}

void StripMixer::paintEvent(QPaintEvent *event)
{
    // Without a picture Qt has filled in the background colour.
    if (m_backgroundPicture.isNull())
        return;
    QPainter painter(this);
    // Wherever no part of the picture lies, the background colour.
    for (const QRect &bare : event->region() - m_backgroundCovers)
        painter.fillRect(bare, palette().brush(backgroundRole()));
    // Piece by piece of what is to be painted, without a clip: clipped to the whole region
    // between the controls, the painter would build a span list for it at every paint.
    for (const QRect &piece : event->region()) {
        for (const PictureParts::Part &part : m_backgroundPicture.parts) {
            const QRect shown = piece & part.place();
            // Qt spreads a copy taller than about 96 rows over new threads, which for parts this
            // size cost more than the copy; in bands of 64 rows it stays on this thread.
            for (int top = shown.top(); top <= shown.bottom(); top += 64) {
                const QRect band(shown.left(), top, shown.width(), std::min(64, shown.bottom() + 1 - top));
                painter.drawPixmap(band.topLeft(), part.pixels, band.translated(-part.origin));
            }
        }
    }
}

}  // namespace stripmixer
