// The port list follows the plug in real time: comN links made and removed in the COM folder
// while the window runs reach the list without a click, while not connected.

#include "client_opens.h"
#include "live_window.h"
#include "pty.h"
#include "qt_clock.h"
#include "serial_port_posix.h"
#include "strip_mixer.h"

#include <QComboBox>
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

}  // namespace
}  // namespace stripmixer::test
