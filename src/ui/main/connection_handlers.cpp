// The connection controls: finding ports, the baud list, Connect/Disconnect, the check timer,
// and the search window while connecting.

#include "strip_mixer.h"

#include "design_widgets.h"
#include "form_zoeken.h"
#include "hangup_watch.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QScrollBar>
#include <QTimer>

namespace stripmixer {

namespace {
const QString kConnect = QStringLiteral("Connect");
const QString kDisconnect = QStringLiteral("Disconnect");

// Where the search window stood on screen, if it was showing.
QRect coveredBy(const QWidget *searchWindow)
{
    return searchWindow && searchWindow->isVisible() ? searchWindow->frameGeometry() : QRect();
}

// The handshake's blocking waits run no events, so without a compositor the search window's
// picture would stay on screen through them: paint what it covered now.
void repaintCovered(QWidget *window, const QRect &covered)
{
    if (covered.isEmpty() || !window->isVisible())
        return;
    const QRect local = QRect(window->mapFromGlobal(covered.topLeft()), covered.size()) & window->rect();
    if (!local.isEmpty())
        window->repaint(local);
}
}  // namespace

void StripMixer::CMD_ZoekPoorten_Click()
{
    if (respond(Control::FindComPorts, m_link.state()) != Response::Now) {
        showMessage(QStringLiteral("Please first click Disconnect!"), MessageIcon::Critical,
                    QStringLiteral("Connected at this moment."));
        return;
    }
    scanPorts(PortChoice::Highest);
    // A Nano's adapter without a port has a cause the user can remove: say which.
    if (!strandedAdapterMessage().isEmpty())
        showMessage(strandedAdapterMessage(), MessageIcon::Information);
}

void StripMixer::ComboBaudRate_Click()
{
    // Only an entry picked from the list changes the label; a typed rate counts at Connect alone.
    if (activatedByTyping(ComboBaudRate))
        return;
    // Takes effect at the next Connect; nothing is sent now.
    Label_Status_Baud->setText(ComboBaudRate->currentText() + QStringLiteral(" Baud"));
}

void StripMixer::CMD_Verbind_Click()
{
    // Disconnect is honoured whatever the link waits for: a board that never answers must not
    // keep the window on it.
    if (respond(Control::ConnectButton, m_link.state()) == Response::Closes) {
        ResetConnection();
        return;
    }

    // A plug still settling is looked at first: Connect opens what the field now shows.
    m_portList->catchUp();
    if (comNumberFromText(portComboText()) == 0) {
        showMessage(QStringLiteral("There is no port to connect to: the port list shows \"")
                        + ComboPoorten->currentText()
                        + QStringLiteral("\".\r\rPlug the board in, then click Find Com Ports."),
                    MessageIcon::Information);
        return;
    }
    CMD_Verbind->setProperty("tag", kDisconnect);
    showButtonPicture(CMD_Verbind, Picture_Disconnect);
    ComboBaudRate->setEnabled(false);
    const ArduinoNano::ConnectionId id = m_link.OpenConnection();
    if (id != 0) {
        if (m_link.interfaceFound() != 0)
            rememberPort();
        Timer_CheckInterface->start();
        m_hangUpWatch->watch();
    } else if (m_link.state() == LinkState::Closed) {
        // Unless a Connect clicked during this one's wait has made a connection of its own.
        ResetConnection();
    }
}

void StripMixer::ResetConnection()
{
    Timer_CheckInterface->stop();
    m_hangUpWatch->stop();
    m_link.forgetIdentification();
    showDisconnected();
    m_link.CloseConnection();
    // A Connect still in its wait before "90/" searches no more: "Searching" must not outlast it.
    hideSearchWindow();
    // Nor does a run's effect, round or Break stay on show until the run notices (a lost device's
    // message box holds it up meanwhile).
    if (m_runShowing)
        runEnded(true);
}

void StripMixer::Timer_CheckInterface_Timer()
{
    Timer_CheckInterface->stop();
    unloadSearchWindow();
    if (m_link.state() == LinkState::Closed)
        return;  // let go meanwhile: nothing to check

    if (m_link.interfaceFound() != 0) {
        // During an effect run the board takes the brightness after the effect; while it is
        // being identified again, the brightness waits until it has been.
        const Response response =
            admit(Control::CheckTimer, [this] { Timer_CheckInterface_Timer(); });
        if (response == Response::Now || response == Response::Nested)
            m_link.SendCommand(frame(Cmd::Brightness, HScroll_Brightness->value()));
        return;
    }

    CMD_Verbind->setProperty("tag", kConnect);
    showButtonPicture(CMD_Verbind, Picture_Connect);
    m_link.CloseConnection();
    m_hangUpWatch->stop();
    ComboBaudRate->setEnabled(true);
    const QString folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    showMessage(QStringLiteral("No Arduino found on ") + ComboPoorten->currentText()
                + QStringLiteral("!\r\rHave you uploaded the correct .ino file in the Arduino?\r"
                                 "It can be found in...\r")
                + folder + QStringLiteral("\r"));
    // Also puts "Not connected" in the status bar, which would otherwise still say "Connected".
    showDisconnected();
}

void StripMixer::connectionLost()
{
    // The link has closed the dead port already; the window forgets the connection.
    m_goneBoard = QStringLiteral("Com %1").arg(m_link.portNumber());
    ResetConnection();
}

void StripMixer::showSearchWindow()
{
    if (!m_formZoeken)
        m_formZoeken = std::make_unique<FormZoeken>(this);
    m_formZoeken->show();
    m_formZoeken->raise();
    m_formZoeken->activateWindow();
    m_formZoeken->Form_Activate();
}

void StripMixer::hideSearchWindow()
{
    const QRect covered = coveredBy(m_formZoeken.get());
    if (m_formZoeken)
        m_formZoeken->hide();
    repaintCovered(this, covered);
}

void StripMixer::unloadSearchWindow()
{
    const QRect covered = coveredBy(m_formZoeken.get());
    m_formZoeken.reset();
    repaintCovered(this, covered);
}

}  // namespace stripmixer
