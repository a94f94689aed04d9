// The main window at start-up, its status indicator, its log, its message boxes and ending.

#include "board_model.h"
#include "communication_log.h"
#include "memory_port.h"
#include "strip_mixer.h"
#include "virtual_clock.h"
#include "window_printers.h"
#include "pty.h"
#include "window_rig.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <deque>
#include <memory>
#include <string>
#include <vector>

using namespace stripmixer;
using test::backOf;
using windowtest::show;

namespace {

// Fixture over the shared window rig; the only thing it adds is portList, which reads the port
// combo's entries.
class MainWindowTest : public test::WindowRig {
protected:
    QStringList portList() const
    {
        // An empty result means no port was found, since the combo can still show "Not found" as
        // its current text with no items behind it, as the next test shows.
        QStringList items;
        auto *combo = control<QComboBox>("ComboPoorten");
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }
};

// Checks the window as first opened: its fixed size and title, the red "Not connected" state, the
// baud and port combos, the connection timer, and an empty log and message list.
TEST_F(MainWindowTest, StartsCompactNotConnectedWithTheDesignValues)
{
    StripMixer &w = open();

    EXPECT_EQ(show(w.windowTitle()), "StripMixer 2.5.0");
    EXPECT_EQ(w.width(), 527);  // 8025 twips outside, less a border of 4 pixels a side
    EXPECT_EQ(w.height(), 667);
    // Equal minimum and maximum sizes pin the window at 527 by 667, so it cannot be resized by
    // dragging either.
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "the window must not be resizable";
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);

    EXPECT_FALSE(control("Label_NotConnected")->isHidden());
    EXPECT_TRUE(control("Label_Ready")->isHidden());
    EXPECT_TRUE(control("Label_Busy")->isHidden());
    EXPECT_EQ(show(backOf(control("Picture_Status"))), show(QColor(255, 0, 0)));

    auto *baud = control<QComboBox>("ComboBaudRate");
    QStringList rates;
    for (int i = 0; i < baud->count(); ++i)
        rates << baud->itemText(i);
    EXPECT_EQ(show(rates.join(',')), "9600,14400,19200,38400,57600,115200,128000");
    // The baud combo shows its caption rather than one of its rates, while the status label below
    // reports 115200, so the rate in use does not come from the combo's current text.
    EXPECT_EQ(show(baud->currentText()), "Baud Rate");
    EXPECT_EQ(w.baudComboText(), "Baud Rate");

    EXPECT_EQ(show(control<QLabel>("Label_Status_Baud")->text()), "115200 Baud");
    auto *connected = control<QLabel>("Label_Status_Connected");
    EXPECT_EQ(show(connected->text()), "Not connected");
    EXPECT_EQ(show(backOf(connected)), show(backOf(control("Label_NotConnected"))));

    EXPECT_EQ(show(backOf(control("Picture_Selected_Color"))), show(QColor(50, 50, 50)));

    // The timer is found by object name; at start-up it must be stopped, a single precise 2000 ms
    // shot.
    auto *timer = w.findChild<QTimer *>("Timer_CheckInterface");
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2000);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(show(control<QPushButton>("CMD_Verbind")->property("tag").toString()), "Connect");
    EXPECT_TRUE(w.communicationText().isEmpty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, WithoutPortsTheListIsEmptyAndSaysNotFound)
{
    StripMixer &w = open();
    EXPECT_TRUE(portList().isEmpty());
    EXPECT_EQ(show(control<QComboBox>("ComboPoorten")->currentText()), "Not found");
    EXPECT_EQ(w.portComboText(), "Not found");
}

// Boards on 3 and 7 open; 5 refuses with EBUSY. The list comes out sorted ascending, 5 included,
// and the highest number is selected.
TEST_F(MainWindowTest, ListsThePortsThatOpenAndShowsTheHighest)
{
    addBoard(7);
    addBoard(3);
    port.setOpenError(5, EBUSY);  // held by another program: listed as in use
    StripMixer &w = open();

    EXPECT_EQ(show(portList().join(',')), "Com 3,Com 5,Com 7");
    EXPECT_EQ(show(control<QComboBox>("ComboPoorten")->currentText()), "Com 7");
    EXPECT_EQ(w.portComboText(), "Com 7");

    // Each probe closes what it opened, and the link holds no port.
    EXPECT_EQ(port.opens(), 2);
    EXPECT_EQ(port.closes(), 2);
    EXPECT_FALSE(port.isOpen());
    EXPECT_FALSE(w.link().isConnected());

    // The user can see which device each number means.
    const QString tip = control("ComboPoorten")->toolTip();
    EXPECT_TRUE(tip.contains(QString::fromStdString(port.deviceName(3)))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QString::fromStdString(port.deviceName(7)))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QString::fromStdString(port.deviceName(5)) + " (in use by another program)"))
        << tip.toStdString();
}

TEST_F(MainWindowTest, PortsRefusedForWantOfPermissionAreExplainedNotListed)
{
    // The device file is created, then given mode 0660, and Com 33 is linked to it so the tooltip
    // can name the real path. The refusal itself comes from the EACCES set on the memory port.
    test::ComDir dir;
    dir.setEnvironment();
    const std::string device = dir.path() + "/ttyUSB0";
    const int fd = ::open(device.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
    ASSERT_TRUE(dir.link(33, device));
    addBoard(7);
    port.setOpenError(33, EACCES);
    port.setOpenError(5, EBUSY);
    open();

    // Refused for want of permission: explained, not listed; in use: listed as such.
    EXPECT_EQ(portList(), (QStringList{"Com 5", "Com 7"}));
    const QString tip = control("ComboPoorten")->toolTip();
    EXPECT_TRUE(tip.contains(QString::fromStdString("Com 33: Access to " + device))) << tip.toStdString();
    EXPECT_TRUE(tip.contains("log out and in again")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("(in use by another program)")) << tip.toStdString();
}

// A COM folder that cannot be read refuses every number: the tooltip says so once.
TEST_F(MainWindowTest, AnUnreadableComFolderIsNamedOnceInThePortList)
{
    test::ComDir dir;
    dir.setEnvironment();
    // With the folder at mode 0 and every number from 1 to 255 refused, the scan finds nothing.
    // The expected tooltip carries one folder line instead of 255 per-port lines.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0), 0);
    for (int number = 1; number <= 255; ++number)
        port.setOpenError(number, EACCES);
    open();
    ::chmod(dir.path().c_str(), 0700);

    EXPECT_TRUE(portList().isEmpty());
    const QString tip = control("ComboPoorten")->toolTip();
    EXPECT_EQ(tip.toStdString(), "No serial port could be opened\nThe COM folder " + dir.path()
                                     + " cannot be read, so none of its ports can be opened.");
}

// Ports 1 and 255 are both found, so the scan covers the range inclusively at each end.
TEST_F(MainWindowTest, TheScanReachesBothEndsOfTheRange)
{
    addBoard(1);
    addBoard(255);
    StripMixer &w = open();
    EXPECT_EQ(show(portList().join(',')), "Com 1,Com 255");
    EXPECT_EQ(w.portComboText(), "Com 255");
}

TEST_F(MainWindowTest, RescanningReplacesTheList)
{
    addBoard(3);
    StripMixer &w = open();
    addBoard(12);
    // A second scan must replace the list: 3 appears once, not twice, and the newly found 12
    // becomes the selection.
    w.scanPorts();
    EXPECT_EQ(show(portList().join(',')), "Com 3,Com 12");
    EXPECT_EQ(w.portComboText(), "Com 12");
}

TEST_F(MainWindowTest, SetStatusShowsExactlyOneLabelAndIgnoresOtherCodes)
{
    StripMixer &w = open();
    const char *labels[] = {"Label_NotConnected", "Label_Ready", "Label_Busy"};
    const QColor colours[] = {QColor(255, 0, 0), QColor(128, 255, 128), QColor(255, 255, 0)};

    // Every pair of a starting state and a new code is tried. Codes 0 to 2 switch the indicator,
    // while 5 and -1 must leave the earlier one.
    for (int before : {0, 1, 2}) {
        for (int code : {0, 1, 2, 5, -1}) {
            SCOPED_TRACE(testing::Message() << "from " << before << " to " << code);
            w.SetStatus(before);
            w.SetStatus(code);
            // For example, before 1 and code 5 gives shown 1: only Label_Ready is visible, with
            // the colour (128,255,128).
            const int shown = code >= 0 && code <= 2 ? code : before;
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(control(labels[i])->isHidden(), i != shown) << labels[i];
            EXPECT_EQ(show(backOf(control("Picture_Status"))), show(colours[shown]));
            EXPECT_EQ(w.isReadyVisible(), shown == 1);
            EXPECT_EQ(w.isBusyVisible(), shown == 2);
        }
    }
}

// The strip shows the link's state: without a port "Not connected", whatever is sent.
TEST_F(MainWindowTest, SendingWithoutAPortLogsTheFrame)
{
    // With no port adopted, the frame is still logged, wrapped in CRs, but nothing reaches the
    // port and the indicator stays at Closed rather than Ready or Busy.
    StripMixer &w = open();
    w.link().SendCommand("91/");
    EXPECT_EQ(w.link().state(), LinkState::Closed);
    EXPECT_FALSE(w.isBusyVisible());
    EXPECT_FALSE(w.isReadyVisible());
    EXPECT_EQ(show(w.communicationText()), "\\r91/\\r");
    EXPECT_TRUE(port.written().empty());
}

TEST_F(MainWindowTest, AnExchangeIsLoggedAndTheAnswerReachesTheWindow)
{
    addBoard(3);
    StripMixer &w = open();
    int error = 0;
    // The handle comes straight from the memory port's open of Com 3, so the link holds a port
    // without going through the window's Connect path.
    w.link().adoptPort(port.open(3, error));
    ASSERT_TRUE(w.link().isConnected());

    // The board's "NP16" answer to "91/" within 0.2 s fills Label_NumPixels with 16 and leaves the
    // window showing Ready.
    EXPECT_TRUE(w.link().exchange("91/", 0.2));

    EXPECT_EQ(show(w.communicationText()), show(QStringLiteral("\r91/\r\rNP16\r\n\r")));
    EXPECT_EQ(show(control<QLabel>("Label_NumPixels")->text()), "16");
    EXPECT_TRUE(w.isReadyVisible());
}

// ---- the log ----

TEST_F(MainWindowTest, TheLogKeepsTheExactTextOfEveryEntry)
{
    StripMixer &w = open();
    w.appendToLog("91/");
    w.appendToLog("NP16\r\n");
    w.appendToLog(std::string("A\0B", 3));
    // Each entry is wrapped in CRs, and the NUL survives: "\r91/\r" is 5 characters,
    // "\rNP16\r\n\r" is 8 and "\rA\0B\r" is 5, for 18 in all.
    EXPECT_EQ(show(w.communicationText()), show(QString::fromLatin1("\r91/\r\rNP16\r\n\r\rA\0B\r", 18)));
}

TEST_F(MainWindowTest, TheLogShowsAnyBytesWithoutBreakingItsLines)
{
    struct Case {
        std::string entry;
        QStringList lines;  // the entry's lines on screen
    };
    // Control bytes appear as their U+2400 pictures, so 0x01 becomes U+2401 and DEL becomes
    // U+2421. High bytes appear as Latin-1 characters, and 0x85 is replaced.
    const Case cases[] = {
        {"91/", {"91/"}},
        {"NP16\r\n", {"NP16", ""}},                       // CR breaks, LF is not shown
        {"RE\n", {"RE"}},
        {std::string("A\0B", 3), {QString("A") + QChar(0x2400) + "B"}},
        {"\xff\xfe", {QString(QChar(0xFF)) + QChar(0xFE)}},
        {"\x01\x1b\x7f", {QString(QChar(0x2401)) + QChar(0x241B) + QChar(0x2421)}},
        {"\x85x", {QString(QChar(QChar::ReplacementCharacter)) + "x"}},  // NEL would break a line
    };
    for (const Case &c : cases) {
        // Each case opens a fresh window, so every case's expected text starts from an empty log.
        StripMixer &w = open();
        SCOPED_TRACE(QString::fromLatin1(c.entry.data(), qsizetype(c.entry.size())).toStdString());
        w.appendToLog(c.entry);
        const QString shown = control<QPlainTextEdit>("Text_Communication")->toPlainText();
        // Every entry starts and ends with a CR: an empty line before it and after it.
        EXPECT_EQ(show(shown), show(QStringList(QStringList{""} + c.lines + QStringList{""}).join('\n')));
    }
}

TEST_F(MainWindowTest, TheCaretFollowsTheEndOfTheLog)
{
    StripMixer &w = open();
    QPlainTextEdit *log = w.communicationLog();
    w.appendToLog("91/");
    EXPECT_TRUE(log->textCursor().atEnd());

    QTextCursor start = log->textCursor();
    start.movePosition(QTextCursor::Start);
    // The caret is parked at the start as a user might leave it. The next append must still move
    // it to the end and leave no selection.
    log->setTextCursor(start);
    w.appendToLog("NP16\r\n");
    EXPECT_TRUE(log->textCursor().atEnd());
    EXPECT_FALSE(log->textCursor().hasSelection());
}

// The log keeps its last lines only, once: the oldest go a batch at a time, one line says so,
// and what is kept reads back exactly, characters the screen cannot show included.
TEST_F(MainWindowTest, TheLogKeepsABoundedHistory)
{
    StripMixer &w = open();
    CommunicationLog *log = w.communicationLog();
    // Each exchange adds five lines: "91/", "", "NP16", its LF, "".
    const int exchanges = CommunicationLog::kMaxLines;
    // Odd i appends the plain "NP16" answer; even i appends the one holding 0x85 and 0x01, so both
    // kinds survive trimming.
    for (int i = 0; i < exchanges; ++i) {
        w.appendToLog("91/");
        w.appendToLog(i % 2 ? "NP16\r\n" : std::string("N\x85\x01P\r\n", 7));
    }
    const int blocks = log->document()->blockCount();
    // Lines are dropped in batches, so the count may overshoot kMaxLines by up to one batch plus
    // the notice line.
    EXPECT_LE(blocks, CommunicationLog::kMaxLines + CommunicationLog::kTrimBatch + 1);
    EXPECT_GE(blocks, CommunicationLog::kMaxLines);
    EXPECT_EQ(log->document()->firstBlock().text(), CommunicationLog::kDroppedNotice);
    // Every line written is either dropped or still on screen, the notice line aside.
    EXPECT_EQ(log->droppedLines() + blocks - 1, 5 * exchanges + 1);
    EXPECT_EQ(log->toPlainText().count(CommunicationLog::kDroppedNotice), 1);

    const QString text = w.communicationText();
    const QString lastTwo = QStringLiteral("\r91/\r\rNP16\r\n\r\r91/\r\r") + QLatin1String("N\x85\x01P\r\n", 7)
                            + QStringLiteral("\r");
    const QString lastTwoOdd = QStringLiteral("\r91/\r\r") + QLatin1String("N\x85\x01P\r\n", 7)
                               + QStringLiteral("\r\r91/\r\rNP16\r\n\r");
    // The last exchange has index exchanges-1. If exchanges is odd, that index is even, so the
    // text must end with the entry holding 0x85 and 0x01 (lastTwo).
    EXPECT_TRUE(text.endsWith(exchanges % 2 ? lastTwo : lastTwoOdd)) << show(text.right(60));
    // The read-back text is built from the stored entries, not the screen, so the notice line
    // never appears in it.
    EXPECT_FALSE(text.contains(CommunicationLog::kDroppedNotice));

    // Appending on keeps it where it is.
    for (int i = 0; i < exchanges; ++i)
        w.appendToLog("91/");
    EXPECT_LE(log->document()->blockCount(), CommunicationLog::kMaxLines + CommunicationLog::kTrimBatch + 1);
    EXPECT_EQ(log->toPlainText().count(CommunicationLog::kDroppedNotice), 1);
    EXPECT_TRUE(w.communicationText().endsWith("\r91/\r\r91/\r"));

    // Clearing empties the text and also resets the dropped count to zero.
    w.CMD_Clear_text_Click();
    EXPECT_EQ(w.communicationText(), "");
    EXPECT_EQ(log->droppedLines(), 0);
}

TEST_F(MainWindowTest, TheLogIsReadOnlyAndKeepsNoUndoHistory)
{
    StripMixer &w = open();
    QPlainTextEdit *log = w.communicationLog();
    for (int i = 0; i < 50; ++i)
        w.appendToLog("91/");
    EXPECT_TRUE(log->isReadOnly());
    // After 50 appends the document still offers no undo step, so the appends build up no undo
    // history.
    EXPECT_FALSE(log->document()->isUndoAvailable());
    EXPECT_EQ(log->document()->availableUndoSteps(), 0);
}

// ---- message boxes ----

TEST_F(MainWindowTest, MessageBoxesWithoutATitleCarryTheApplicationsTitle)
{
    StripMixer &w = open();
    w.messageBox("The serial port does not exist");
    w.messageBox("Please first click Disconnect!", MessageIcon::Critical, "Connected at this moment.");
    // The \xe9 byte must arrive as U+00E9: bytes map one to one onto Latin-1 characters, and the
    // CRs are kept.
    w.messageBox("line one\r\rline \xe9");

    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(show(boxes[0].text), "The serial port does not exist");
    EXPECT_EQ(boxes[0].icon, MessageIcon::None);
    EXPECT_EQ(show(boxes[0].title), "StripMixer");
    EXPECT_EQ(boxes[1].icon, MessageIcon::Critical);
    EXPECT_EQ(show(boxes[1].title), "Connected at this moment.");
    // The text arrives as written, its CRs and bytes one to one.
    EXPECT_EQ(show(boxes[2].text), show(QString("line one\r\rline ") + QChar(0xE9)));
}

// ---- ending ----

TEST_F(MainWindowTest, EveryWayOfEndingClosesAnOpenPortThenEnds)
{
    enum class Way { CloseBox, CloseButton };
    for (Way way : {Way::CloseBox, Way::CloseButton}) {
        for (bool portOpen : {true, false}) {
            SCOPED_TRACE(testing::Message() << (way == Way::CloseBox ? "close box" : "Close button")
                                            << (portOpen ? ", port open" : ", no port"));
            // Each round builds its own clock, memory port, board and window, so the open and
            // close counts belong to that round alone.
            VirtualClock time;
            MemoryPort serial(time);
            BoardModel board;
            serial.attach(3, board);
            StripMixer w(serial, time);
            if (portOpen) {
                int error = 0;
                w.link().adoptPort(serial.open(3, error));
                ASSERT_TRUE(serial.isOpen());
            }
            const int closesBefore = serial.closes();
            int ended = 0;
            int closedBeforeEnd = -1;
            // The end action records the close count at the moment it runs, which lets the check
            // below prove the port closed before the end, not after.
            w.setEndAction([&] {
                ++ended;
                closedBeforeEnd = serial.closes() - closesBefore;
            });

            if (way == Way::CloseBox)
                w.close();
            else
                QTest::mouseClick(w.findChild<QPushButton *>("CMD_Close"), Qt::LeftButton);

            EXPECT_EQ(ended, 1);
            EXPECT_EQ(closedBeforeEnd, portOpen ? 1 : 0) << "the port closes before the end";
            EXPECT_FALSE(serial.isOpen());
            EXPECT_FALSE(w.link().isConnected());
            EXPECT_EQ(serial.staleHandleUses(), 0);
        }
    }
}

TEST_F(MainWindowTest, CloseWorksFromInsideAWaitWithEvents)
{
    addBoard(3);
    StripMixer &w = open();
    int error = 0;
    w.link().adoptPort(port.open(3, error));
    // The close click is scheduled at 0.5 s, inside the 1 s wait with events. The window must end
    // once and close its port while that wait is still running.
    clock.at(0.5, [&] { QTest::mouseClick(control<QPushButton>("CMD_Close"), Qt::LeftButton); });
    clock.PauseWithEvents(1.0);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(port.isOpen());
}

}  // namespace
