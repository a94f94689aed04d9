// A user without a mouse, in real time: stripmixer-board on a pseudo-terminal, the window on the
// POSIX port, and nothing but keys given to whatever has the focus. The board's transcript says
// what reached it.

#include "board_process.h"
#include "pty.h"
#include "qt_clock.h"
#include "serial_port_posix.h"
#include "strip_mixer.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace stripmixer::test {
namespace {

class KeyboardEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        comDir.setEnvironment();
        // Effects ten times shorter than on the board, so the run ends within the test's bounds.
        ASSERT_TRUE(board.start(comDir.path(), 7, {QStringLiteral("--time-scale"), QStringLiteral("0.1")}))
            << "stripmixer-board did not come up";
        StripMixer::setMessageBoxHook(
            [this](const QString &text, MessageIcon, const QString &) { boxes << text; });
        window = std::make_unique<StripMixer>(port, clock);
        window->setEndAction([] {});
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        StripMixer::setMessageBoxHook({});
    }

    QString focused() const
    {
        const QWidget *focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    }
    // Keys go where the focus is, as from the keyboard; none of them is a mouse event.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "nothing has the keyboard";
        QTest::keyClick(focus, key, modifiers);
    }
    // Tabs forward until `name` has the focus, as a user listening to each control's name does.
    void tabTo(const char *name)
    {
        for (int i = 0; i < 80 && focused() != QLatin1String(name); ++i)
            press(Qt::Key_Tab);
        ASSERT_EQ(focused(), name);
    }
    bool ready() const { return !window->findChild<QWidget *>(QStringLiteral("Label_Ready"))->isHidden(); }
    QString label(const char *name) const
    {
        return window->findChild<QLabel *>(QString::fromLatin1(name))->text();
    }
    bool received(const std::vector<std::string> &tail) const
    {
        const std::vector<std::string> frames = board.framesReceived();
        return frames.size() >= tail.size() && std::equal(tail.begin(), tail.end(), frames.end() - std::ptrdiff_t(tail.size()));
    }

    std::string transcript() const
    {
        std::string all;
        for (const std::string &line : board.transcriptLines())
            all += line + " | ";
        return all;
    }

    ComDir comDir;
    BoardProcess board;
    PosixSerialPort port;
    QtClock clock;
    std::unique_ptr<StripMixer> window;
    QStringList boxes;
};

TEST_F(KeyboardEndToEnd, ConnectMixRedShowItAndRunAnEffectWithKeysAlone)
{
    ASSERT_EQ(window->findChild<QComboBox *>(QStringLiteral("ComboPoorten"))->currentText(), "Com 7");

    // Connect: the board's "AC" must come within one 20 ms read; a user whose first try the
    // loaded machine spoilt presses Space again.
    tabTo("CMD_Verbind");
    for (int attempt = 1; attempt <= 3 && !window->link().isConnected(); ++attempt) {
        if (attempt > 1)
            std::printf("the board missed the first read; Space again (%d)\n", attempt);
        // The window gets the keyboard back from the search window before the next key.
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 5000));
        press(Qt::Key_Space);
    }
    ASSERT_TRUE(window->link().isConnected()) << boxes.join(" | ").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready() && received({"82/150/"}); }, 10000))
        << boxes.join(" | ").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return focused() == "CMD_Verbind"; }, 5000)) << focused().toStdString();

    // Red up by one step and by a page: 50 + 1 + 10.
    tabTo("VScroll_Red");
    press(Qt::Key_Up);
    press(Qt::Key_PageUp);
    EXPECT_EQ(label("Label_Red"), "61");

    tabTo("CMD_ShowColor");
    press(Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return received({"20/61/", "10/"}); }, 5000));

    // Bottom Top Red: the strip cleared, the effect sent, and the run ends with the board's RE.
    tabTo("CMD_Bottom_Top_0");
    press(Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return received({"20/61/", "10/", "50/", "0/"}); }, 10000))
        << transcript();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ready() && label("Label_Round") == "-"; }, 20000));

    const std::vector<std::string> lines = board.transcriptLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "<- RE"), lines.end());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
}

}  // namespace
}  // namespace stripmixer::test
