// Find Com Ports, the baud list, Connect/Disconnect and the check timer, through the window.

#include "form_zoeken.h"
#include "hangup_watch.h"
#include "scratch_settings.h"
#include "window_printers.h"
#include "window_rig.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPaintEvent>
#include <QRegion>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <optional>

namespace stripmixer::test {
namespace {

using windowtest::show;

const std::vector<std::string> kHandshake = {"90/", "91/", "20/50/", "21/50/", "22/50/", "50/",
                                             "80/450/"};

class ConnectionControls : public WindowRig {
protected:
    QPushButton *connectButton() const { return control<QPushButton>("CMD_Verbind"); }
    QString tag() const { return connectButton()->property("tag").toString(); }
    QTimer *checkTimer() const { return window->findChild<QTimer *>("Timer_CheckInterface"); }
    QString status() const
    {
        for (const char *name : {"Label_NotConnected", "Label_Ready", "Label_Busy"}) {
            if (!control(name)->isHidden())
                return control<QLabel>(name)->text();
        }
        return {};
    }
    void clickConnect() { QTest::mouseClick(connectButton(), Qt::LeftButton); }

    // The window shows "Not connected" everywhere and can connect again.
    void expectDisconnected()
    {
        EXPECT_FALSE(window->link().isConnected());
        EXPECT_EQ(tag(), "Connect");
        EXPECT_EQ(status(), "Not connected");
        EXPECT_EQ(control<QLabel>("Label_Status_Connected")->text(), "Not connected");
        EXPECT_EQ(backOf(control("Label_Status_Connected")), QColor(255, 0, 0));
        EXPECT_TRUE(control("ComboBaudRate")->isEnabled());
        EXPECT_TRUE(connectButton()->isEnabled());
        EXPECT_FALSE(checkTimer()->isActive());
        EXPECT_FALSE(port.isOpen());
    }
};

TEST_F(ConnectionControls, ConnectingToTheBoardEndsReadyWithTheBrightnessSent)
{
    BoardModel &board = addBoard(7);
    open();

    // Halfway through the two-second wait the window is live and shows the attempt.
    bool checkedDuringWait = false;
    clock.at(1.0, [&] {
        checkedDuringWait = true;
        EXPECT_EQ(status(), "Busy");
        EXPECT_EQ(tag(), "Disconnect");
        EXPECT_TRUE(connectButton()->isEnabled()) << "Disconnect ends the attempt too";
        EXPECT_FALSE(control("ComboBaudRate")->isEnabled());
        ASSERT_NE(window->formZoeken(), nullptr);
        EXPECT_FALSE(window->formZoeken()->isHidden());
    });
    clickConnect();

    EXPECT_TRUE(checkedDuringWait);
    EXPECT_EQ(board.frames(), kHandshake);
    EXPECT_EQ(control<QLabel>("Label_Status_Connected")->text(), "Connected");
    EXPECT_EQ(backOf(control("Label_Status_Connected")), QColor(128, 255, 128));
    EXPECT_EQ(control<QLabel>("Label_NumPixels")->text(), "16");
    EXPECT_EQ(window->formZoeken(), nullptr);  // unloaded by the "AC" answer
    EXPECT_TRUE(connectButton()->isEnabled());
    ASSERT_TRUE(checkTimer()->isActive());
    EXPECT_EQ(checkTimer()->interval(), 2000);

    window->Timer_CheckInterface_Timer();

    EXPECT_FALSE(checkTimer()->isActive());
    EXPECT_EQ(board.frames().back(), "82/150/");
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(tag(), "Disconnect");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConnectionControls, DisconnectClosesThePortAndSendsNothing)
{
    BoardModel &board = addBoard(7);
    open();
    clickConnect();
    window->Timer_CheckInterface_Timer();
    const std::size_t framesBefore = board.frames().size();

    clickConnect();

    expectDisconnected();
    EXPECT_EQ(board.frames().size(), framesBefore);
    EXPECT_EQ(window->link().interfaceFound(), 0);
}

// "Not found" in the port box: nothing to open, and the user is told where to look.
TEST_F(ConnectionControls, NotFoundInThePortListSaysSo)
{
    open();
    ASSERT_EQ(control<QComboBox>("ComboPoorten")->currentText(), "Not found");
    clickConnect();
    expectDisconnected();
    EXPECT_EQ(port.opens(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "There is no port to connect to: the port list shows \"Not found\".\r\r"
                             "Plug the board in, then click Find Com Ports.");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Information);
    EXPECT_TRUE(window->communicationText().isEmpty());
}

struct FailedConnect {
    const char *name;
    bool board;           // a board behind Com 7
    BoardOptions options;
    int openError;        // opening Com 7 fails with this
    int timeoutsError;    // setting the read time-outs fails with this
    QString message;      // the start of the one box shown, or empty for none
};

class FailedConnects : public ConnectionControls,
                       public ::testing::WithParamInterface<FailedConnect> {};

TEST_P(FailedConnects, EndDisconnected)
{
    const FailedConnect &c = GetParam();
    if (c.board)
        addBoard(7, c.options);
    if (c.openError)
        port.setOpenError(7, c.openError);
    port.setTimeoutsError(c.timeoutsError);
    open();
    control<QComboBox>("ComboPoorten")->setEditText("Com 7");
    bool searchingBehindMessage = false;
    onMessageBox = [&] {
        searchingBehindMessage |= window->formZoeken() && window->formZoeken()->isVisible();
    };

    clickConnect();

    expectDisconnected();
    EXPECT_FALSE(searchingBehindMessage) << "the search window stayed up behind the message";
    if (c.message.isEmpty()) {
        EXPECT_TRUE(boxes.empty());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.startsWith(c.message)) << boxes[0].text.toStdString();
    }
    if (window->formZoeken()) {
        EXPECT_TRUE(window->formZoeken()->isHidden());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedConnects,
    ::testing::Values(
        FailedConnect{"Missing", false, {}, 0, 0, "The serial port does not exist"},
        FailedConnect{"InUse", false, {}, EBUSY, 0, "The serial port is used by another program"},
        FailedConnect{"Silent", true, {.signature = "", .silent = true}, 0, 0,
                      "No answer from the board on Com 7: is StripMixer_Effects_01 uploaded"},
        FailedConnect{"WrongSketch", true, {.signature = "TM1638"}, 0, 0,
                      "Er is een Arduino gevonden"},
        FailedConnect{"TimeoutsRefused", true, {}, 0, EINVAL,
                      "SetCommTimeouts failed, the error code is  22"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConnectionControls, CheckTimerWithoutIdentificationSaysSoAndCloses)
{
    addBoard(7);
    open();
    clickConnect();
    // A port that is open while the board has not said who it is.
    window->link().forgetIdentification();

    window->Timer_CheckInterface_Timer();

    expectDisconnected();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, MessageIcon::None);
    EXPECT_EQ(boxes[0].title, "StripMixer");
    const QString folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    EXPECT_EQ(boxes[0].text, "No Arduino found on Com 7!\r\rHave you uploaded the correct .ino "
                             "file in the Arduino?\rIt can be found in...\r"
                                 + folder + "\r");
}

// Whatever the link waits for, Disconnect lets the port go at once.
TEST_F(ConnectionControls, DisconnectIsHonouredInEveryState)
{
    for (const LinkState state : {LinkState::Identifying, LinkState::Ready, LinkState::Exchanging,
                                  LinkState::Playing}) {
        SCOPED_TRACE(linkStateName(state));
        window.reset();
        boards.clear();
        addBoard(7);
        open();
        clickConnect();
        ASSERT_TRUE(window->link().isConnected());
        std::optional<ArduinoNano::Hold> hold;
        if (state != LinkState::Ready)
            hold.emplace(window->link(), state);
        ASSERT_EQ(window->link().state(), state);
        const int closes = port.closes();
        clickConnect();
        EXPECT_EQ(port.closes(), closes + 1);
        EXPECT_EQ(window->link().state(), LinkState::Closed);
        EXPECT_EQ(tag(), "Connect");
        EXPECT_TRUE(connectButton()->isEnabled());
    }
}


// Disconnect in the wait before "90/": the search window goes with the port, not when the
// abandoned Connect's wait ends.
TEST_F(ConnectionControls, DisconnectWhileConnectingTakesTheSearchWindowAway)
{
    BoardModel &board = addBoard(7);
    open();
    window->show();
    bool searchingBefore = false;
    bool searchingAfter = true;
    clock.at(0.5, [&] {
        searchingBefore = window->formZoeken() && window->formZoeken()->isVisible();
        clickConnect();
        searchingAfter = window->formZoeken() && window->formZoeken()->isVisible();
    });
    clickConnect();

    EXPECT_TRUE(searchingBefore);
    EXPECT_FALSE(searchingAfter);
    expectDisconnected();
    EXPECT_TRUE(board.frames().empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ConnectionControls, FindComPortsRescansOnlyWhileDisconnected)
{
    addBoard(3);
    open();
    auto *ports = control<QComboBox>("ComboPoorten");
    ports->setEditText("Com 3");
    clickConnect();
    addBoard(9);

    QTest::mouseClick(control<QPushButton>("CMD_ZoekPoorten"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please first click Disconnect!");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Critical);
    EXPECT_EQ(boxes[0].title, "Connected at this moment.");
    EXPECT_EQ(ports->count(), 1);

    clickConnect();  // Disconnect
    QTest::mouseClick(control<QPushButton>("CMD_ZoekPoorten"), Qt::LeftButton);
    EXPECT_EQ(boxes.size(), 1u);
    ASSERT_EQ(ports->count(), 2);
    EXPECT_EQ(ports->itemText(1), "Com 9");
    EXPECT_EQ(ports->currentText(), "Com 9");
}

TEST_F(ConnectionControls, PickedBaudRateIsShownAndUsedAtTheNextConnect)
{
    addBoard(7);
    open();
    auto *baud = control<QComboBox>("ComboBaudRate");
    // Typing alone changes nothing: the label keeps its rate while the typed text stands.
    baud->lineEdit()->selectAll();
    QTest::keyClicks(baud->lineEdit(), "19200");
    ASSERT_EQ(baud->currentText(), "19200");
    EXPECT_EQ(control<QLabel>("Label_Status_Baud")->text(), "115200 Baud");
    baud->setEditText("Baud Rate");

    const int probes = port.opens();
    baud->setCurrentIndex(0);
    emit baud->activated(0);
    EXPECT_EQ(control<QLabel>("Label_Status_Baud")->text(), "9600 Baud");
    EXPECT_EQ(port.opens(), probes);

    clickConnect();
    EXPECT_EQ(port.baudRate(), 9600u);
}

// Typing is not picking: whether the box completes the text to a listed rate or the text is one
// already, Enter and leaving the box keep the label; the rate still counts at the next Connect.
TEST_F(ConnectionControls, TypedBaudRatesLeaveTheBaudLabelAlone)
{
    struct Case {
        const char *typed;
        Qt::Key key;  // Qt::Key_unknown: the box loses the focus instead
        const char *connectsAt;
    };
    const Case cases[] = {
        {"96", Qt::Key_Return, "9600"},    // completed to a listed rate
        {"192", Qt::Key_Enter, "19200"},
        {"57600", Qt::Key_Return, "57600"},  // a listed rate typed whole
        {"38400", Qt::Key_unknown, "38400"},
        {"250000", Qt::Key_Return, "250000"},  // not in the list
    };
    addBoard(7);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        window.reset();  // lets go of the port before the next window lists it
        test::forgetRememberedPort();  // else the next window starts at the rate that worked
        open();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        auto *baud = control<QComboBox>("ComboBaudRate");
        baud->setFocus();
        ASSERT_TRUE(baud->lineEdit()->hasFocus());
        baud->lineEdit()->selectAll();
        QTest::keyClicks(baud->lineEdit(), QString::fromLatin1(c.typed));
        if (c.key == Qt::Key_unknown)
            connectButton()->setFocus();
        else
            QTest::keyClick(baud->lineEdit(), c.key);
        EXPECT_EQ(show(control<QLabel>("Label_Status_Baud")->text()), "115200 Baud");
        EXPECT_EQ(show(baud->currentText()), c.connectsAt);
        clickConnect();
        EXPECT_EQ(port.baudRate(), std::stoul(c.connectsAt));
    }
}

TEST_F(ConnectionControls, RatesPickedFromTheListWithMouseOrArrowKeysAreShown)
{
    open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto *baud = control<QComboBox>("ComboBaudRate");
    auto *label = control<QLabel>("Label_Status_Baud");

    baud->showPopup();
    QAbstractItemView *list = baud->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QRect entry = list->visualRect(baud->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    EXPECT_EQ(show(label->text()), "19200 Baud");

    baud->setFocus();
    QTest::keyClick(baud, Qt::Key_Down);
    EXPECT_EQ(show(label->text()), "38400 Baud");
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }
};

// The link's waits after "AC" run no events: the window must paint over the search window
// before returning, not when the event loop next runs.
TEST_F(ConnectionControls, WhereTheSearchWindowStoodIsRepaintedAtOnceWhenItGoes)
{
    for (const bool unload : {false, true}) {
        SCOPED_TRACE(unload ? "unloaded" : "hidden");
        open();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->showSearchWindow();
        FormZoeken *search = window->formZoeken();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(search));
        const QRect covered(window->mapFromGlobal(search->frameGeometry().topLeft()),
                            search->frameGeometry().size());
        ASSERT_TRUE(window->rect().intersects(covered));

        PaintCounter counter;
        window->installEventFilter(&counter);
        if (unload)
            window->unloadSearchWindow();
        else
            window->hideSearchWindow();
        window->removeEventFilter(&counter);
        EXPECT_GT(counter.paints, 0);
        EXPECT_TRUE(counter.painted.contains(covered & window->rect()));
    }
}

TEST_F(ConnectionControls, ADeviceLostWhileConnectedLeavesOneMessageAndAWorkingWindow)
{
    BoardModel &board = addBoard(7);
    open();
    clickConnect();
    window->Timer_CheckInterface_Timer();
    ASSERT_EQ(status(), "Ready");

    port.loseDevice();
    window->link().SendCommand("91/");
    window->link().ReadAnswer();
    window->link().ReadAnswer();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "WriteFile failed, the error code is  5\r\rThe board on Com 7 went away: "
                             "it was unplugged, or its cable came loose. Plug it in again and click "
                             "Connect.");
    expectDisconnected();
    EXPECT_EQ(port.staleHandleUses(), 0);

    // Plugged in again, the same window connects as before.
    BoardModel &again = addBoard(7);
    clickConnect();
    EXPECT_TRUE(window->link().isConnected());
    EXPECT_EQ(again.frames(), kHandshake);
    (void)board;
}

TEST_F(ConnectionControls, ADeviceLostUnderTheBrightnessFrameDoesNotShowReady)
{
    addBoard(7);
    open();
    clickConnect();
    port.loseDevice();

    window->Timer_CheckInterface_Timer();

    ASSERT_EQ(boxes.size(), 1u);
    expectDisconnected();
}

// The hang-up watch on the in-memory port: it starts with a connection, leaves the board's
// answers where they are, and turns a vanished device into one message and "Not connected".
TEST_F(ConnectionControls, TheHangUpWatchFindsAnIdleBoardGoneAndTakesNothingMeanwhile)
{
    BoardOptions options;
    options.answerBrightness = true;  // its "OK" stays queued: nothing reads after "82/"
    addBoard(7, options);
    open();
    auto *watch = window->findChild<HangUpWatch *>();
    ASSERT_NE(watch, nullptr);
    EXPECT_FALSE(watch->isWatching());

    clickConnect();
    EXPECT_TRUE(watch->isWatching());
    window->Timer_CheckInterface_Timer();
    ASSERT_EQ(status(), "Ready");
    clock.advance(0.1);  // the board's "OK" is on its way back

    const int checks = port.deviceChecks();
    for (int tick = 0; tick < 8; ++tick)
        watch->check();
    EXPECT_GT(port.deviceChecks(), checks);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(status(), "Ready");
    window->link().ReadAnswer();
    EXPECT_EQ(window->link().answerText(), "OK\r\n") << "the watch took bytes from the queue";

    // Unplugged while idle; a tick that runs inside the message box finds nothing more to say.
    port.loseDevice();
    onMessageBox = [&] { watch->check(); };
    watch->check();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ReadFile failed, the error code is  5\r\rThe board on Com 7 went away: "
                             "it was unplugged, or its cable came loose. Plug it in again and click "
                             "Connect.");
    expectDisconnected();
    EXPECT_FALSE(watch->isWatching());
    EXPECT_EQ(port.staleHandleUses(), 0);

    // Disconnecting by hand stops the watch too.
    onMessageBox = nullptr;
    addBoard(7);
    clickConnect();
    EXPECT_TRUE(watch->isWatching());
    clickConnect();
    watch->check();
    EXPECT_FALSE(watch->isWatching());
    EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
}  // namespace stripmixer::test
