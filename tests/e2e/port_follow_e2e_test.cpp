// The port list follows the plug in real time: comN links made and removed in the COM folder
// while the window runs reach the list without a click, while not connected.

#include "board_process.h"
#include "client_opens.h"
#include "live_window.h"
#include "pty.h"
#include "qt_clock.h"
#include "serial_port_posix.h"
#include "strip_mixer.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace stripmixer::test {
namespace {

QStringList listed(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Bound of every wait: the list follows within about a second; a loaded machine gets more.
constexpr int kFollowBoundMs = 5000;

class PortFollow : public ::testing::Test {
protected:
    void SetUp() override
    {
        comDir.setEnvironment();
        StripMixer::setMessageBoxHook(
            [this](const QString &text, MessageIcon, const QString &) { boxes << text; });
    }
    void TearDown() override
    {
        window.reset();
        StripMixer::setMessageBoxHook({});
    }
    QComboBox *ports() const { return window->findChild<QComboBox *>("ComboPoorten"); }
    bool listIs(const QStringList &entries, const QString &shown) const
    {
        return listed(ports()) == entries && ports()->currentText() == shown;
    }

    ComDir comDir;
    PtyPair first, second;
    PosixSerialPort port;
    QtClock clock;
    std::unique_ptr<StripMixer> window;
    QStringList boxes;
};

// Links made and removed reach the list without a click; the port shown stays while it is there,
// nothing takes its place while it is away, and it is shown again when it comes back. Only a
// port whose device came is opened: an idle board on another port is not restarted.
TEST_F(PortFollow, LinksMadeAndRemovedReachTheListKeepingTheChoice)
{
    ASSERT_TRUE(first.isOpen() && second.isOpen());
    ASSERT_TRUE(comDir.link(3, first.slavePath()));
    window = std::make_unique<StripMixer>(port, clock);
    window->setEndAction([] {});
    window->show();
    ASSERT_TRUE(listIs({"Com 3"}, "Com 3"));
    ClientOpens firstOpens, secondOpens;
    ASSERT_EQ(firstOpens.watch(first.slavePath()), 0);
    ASSERT_EQ(secondOpens.watch(second.slavePath()), 0);
    std::size_t firstOpened = 0, secondOpened = 0;
    const auto countOpens = [&] {
        firstOpened += firstOpens.takeOpens().size();
        secondOpened += secondOpens.takeOpens().size();
    };

    // A new port joins the list; the one shown stays, and is not opened.
    ASSERT_TRUE(comDir.link(9, second.slavePath()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listIs({"Com 3", "Com 9"}, "Com 3"); }, kFollowBoundMs))
        << listed(ports()).join(',').toStdString() << " showing " << ports()->currentText().toStdString();
    EXPECT_TRUE(ports()->itemData(1, Qt::ToolTipRole).toString().startsWith(
        QString::fromStdString(second.slavePath())));
    countOpens();
    EXPECT_EQ(firstOpened, 0u);
    EXPECT_EQ(secondOpened, 1u);

    // The one shown goes: no other port is shown in its place.
    comDir.unlink(3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listIs({"Com 9"}, "Not found"); }, kFollowBoundMs));
    // Back: shown again.
    ASSERT_TRUE(comDir.link(3, first.slavePath()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return listIs({"Com 3", "Com 9"}, "Com 3"); }, kFollowBoundMs));

    // A link whose device has gone is no port either.
    second.closeMaster();
    ASSERT_TRUE(comDir.link(12, "/nonexistent/ttyUSB7"));
    comDir.unlink(9);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listIs({"Com 3"}, "Com 3"); }, kFollowBoundMs));
    countOpens();
    EXPECT_EQ(firstOpened, 1u) << "opened only when it came back";
    EXPECT_EQ(secondOpened, 1u);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
}

class PortFollowConnected : public LiveWindow {};

TEST_F(PortFollowConnected, TheListStandsWhileConnectedAndCatchesUpAfter)
{
    connectToBoard();
    PtyPair other;
    ASSERT_TRUE(other.isOpen());
    auto *settle = window->findChild<QTimer *>("portWatchTimer");
    ASSERT_NE(settle, nullptr);

    ASSERT_TRUE(comDir.link(9, other.slavePath()));
    // The watch has seen the change and let it settle; the list is left alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settle->isActive(); }, kFollowBoundMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settle->isActive(); }, kFollowBoundMs));
    EXPECT_EQ(listed(control<QComboBox>("ComboPoorten")), QStringList{"Com 7"});
    EXPECT_TRUE(window->link().isConnected());

    // Disconnected, the window looks again without a click and keeps showing the board's port.
    click("CMD_Verbind");
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return listed(control<QComboBox>("ComboPoorten")) == QStringList{"Com 7", "Com 9"};
    }, kFollowBoundMs));
    EXPECT_EQ(control<QComboBox>("ComboPoorten")->currentText(), "Com 7");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
}

// Two windows on one board. The second lists the port as in use, without opening it (the board
// and the first window go on undisturbed), and says so on Connect; once the first has let go it
// lists the port as free without a click, and its Connect reaches the board.
TEST(TwoWindows, TheSecondSeesThePortInUseAndTakesItOnceFree)
{
    ComDir comDir;
    comDir.setEnvironment();
    BoardProcess board;
    ASSERT_TRUE(board.start(comDir.path(), 7)) << "stripmixer-board did not come up";
    QStringList boxes;
    StripMixer::setMessageBoxHook([&boxes](const QString &text, MessageIcon, const QString &) { boxes << text; });
    PosixSerialPort firstPort, secondPort;
    QtClock clock;
    const auto control = [](StripMixer &window, const char *name) {
        return window.findChild<QWidget *>(QString::fromLatin1(name));
    };
    const auto ready = [&](StripMixer &window) { return !control(window, "Label_Ready")->isHidden(); };
    const auto clickConnect = [&](StripMixer &window) {
        QTest::mouseClick(static_cast<QPushButton *>(control(window, "CMD_Verbind")), Qt::LeftButton);
    };

    auto first = std::make_unique<StripMixer>(firstPort, clock);
    first->setEndAction([] {});
    clickConnect(*first);
    ASSERT_TRUE(first->link().isConnected()) << boxes.join(" | ").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready(*first); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const std::vector<std::string> frames = board.framesReceived();
        return !frames.empty() && frames.back() == "82/150/";
    }, 5000));
    const std::vector<std::string> before = board.transcriptLines();

    auto second = std::make_unique<StripMixer>(secondPort, clock);
    second->setEndAction([] {});
    auto *ports = static_cast<QComboBox *>(control(*second, "ComboPoorten"));
    EXPECT_EQ(listed(ports), QStringList{"Com 7"});
    EXPECT_EQ(ports->currentText(), "Com 7");
    const auto itemTip = [&] { return ports->itemData(0, Qt::ToolTipRole).toString(); };
    EXPECT_TRUE(itemTip().endsWith("In use by another program")) << itemTip().toStdString();
    EXPECT_TRUE(ports->toolTip().contains("(in use by another program)")) << ports->toolTip().toStdString();

    clickConnect(*second);
    EXPECT_EQ(boxes, QStringList{"The serial port is used by another program"});
    EXPECT_FALSE(second->link().isConnected());
    EXPECT_EQ(second->findChild<QLabel *>("Label_Status_Connected")->text(), "Not connected");
    // Neither the start-up nor Connect opened the port under the first window.
    EXPECT_EQ(board.transcriptLines(), before);
    QFile transcript(board.transcriptPath());
    ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
    EXPECT_FALSE(transcript.readAll().contains("opened while another program holds the port"));
    EXPECT_TRUE(first->link().isConnected());
    EXPECT_TRUE(ready(*first));
    boxes.clear();

    clickConnect(*first);
    ASSERT_FALSE(first->link().isConnected());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !itemTip().contains("In use"); }, kFollowBoundMs))
        << itemTip().toStdString();
    EXPECT_FALSE(ports->toolTip().contains("in use")) << ports->toolTip().toStdString();
    EXPECT_EQ(ports->currentText(), "Com 7");
    clickConnect(*second);
    ASSERT_TRUE(second->link().isConnected()) << boxes.join(" | ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready(*second); }, 10000));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
    second.reset();
    first.reset();
    StripMixer::setMessageBoxHook({});
}

}  // namespace
}  // namespace stripmixer::test
