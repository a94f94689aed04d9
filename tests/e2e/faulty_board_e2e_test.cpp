// The window in real time against stripmixer-board behind a faulty line: answers held back and
// torn, a board that browns out in the middle of an effect, and one whose sketch locks up.

#include "live_window.h"

#include <QScrollBar>
#include <QTimer>

#include <functional>

namespace stripmixer::test {
namespace {

class FaultyBoard : public LiveWindow {
protected:
    QString text(const char *name) const { return control<QLabel>(name)->text(); }
    QString log() const { return window->communicationText(); }
    // Runs `action` as soon as the board has browned out: as a user who clicks while the run
    // waits for a board that went quiet. The run is a nested event loop, so a timer acts.
    void onceTheBoardBrownsOut(std::function<void()> action)
    {
        auto *user = new QTimer(window.get());
        user->setInterval(20);
        QObject::connect(user, &QTimer::timeout, window.get(), [this, user, action] {
            if (board.brownOuts() == 0)
                return;
            user->stop();
            user->deleteLater();
            action();
        });
        user->start();
    }
};

TEST_F(FaultyBoard, LateAndTornAnswersAreReadWholeEachByItsOwnExchange)
{
    BoardOptions options;
    options.timeScale = 0.2;  // short effects; the answers keep their pace
    connectToBoard(options, {.latency = 0.020, .pieceBytes = 2, .pieceGap = 0.016});
    EXPECT_EQ(text("Label_NumPixels"), "16");

    control<QScrollBar>("VScroll_Red")->setValue(0);
    click("CMD_ShowColor");
    control<QScrollBar>("HScroll_NumCycles")->setValue(3);
    click("CMD_Bottom_Top_4");

    const std::vector<std::string> frames = board.frames();
    const std::vector<std::string> tail(frames.end() - 5, frames.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"20/255/", "10/", "4/", "4/", "4/"}));
    EXPECT_TRUE(log().endsWith("\r20/255/\r\rOK\r\n\r\r10/\r\rOK\r\n\r\r4/\r\rRE\r\n\r\r4/\r\rRE\r\n\r"
                               "\r4/\r\rRE\r\n\r"))
        << log().toStdString();
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_TRUE(ready());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
}

TEST_F(FaultyBoard, ABrownOutEndsTheRunOnBreakAndTheBoardGetsTheWindowsSettingsBack)
{
    connectToBoard({}, {.brownOutEvery = 1, .brownOutAfter = 1.0});
    onceTheBoardBrownsOut([this] { click("CMD_Break"); });
    click("CMD_Bottom_Top_3");  // TheaterChase White, seven seconds

    EXPECT_EQ(board.brownOuts(), 1);
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    EXPECT_TRUE(boxes[0].contains("when Break was clicked")) << boxes[0].toStdString();
    ASSERT_TRUE(QTest::qWaitFor([this] { return board.frames().back() == "82/150/"; }, 5000));
    // Played as soon as it is whole, though it has no answer to wake the board.
    EXPECT_TRUE(QTest::qWaitFor([this] { return board.settings().brightness == 150; }, 1000));
    const BoardThread::Settings settings = board.settings();
    EXPECT_EQ(settings.color, (Rgb{50, 50, 50}));
    EXPECT_EQ(settings.delay, 450);
    EXPECT_EQ(settings.brightness, 150);
    EXPECT_TRUE(ready());
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_EQ(text("Label_Round"), "-");
}

TEST_F(FaultyBoard, DisconnectEndsARunWhoseBoardBrownedOut)
{
    connectToBoard({}, {.brownOutEvery = 1, .brownOutAfter = 0.5});
    onceTheBoardBrownsOut([this] { click("CMD_Verbind"); });
    click("CMD_Bottom_Top_3");

    EXPECT_FALSE(window->link().isConnected());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_FALSE(control("Label_NotConnected")->isHidden());
}

TEST_F(FaultyBoard, ABoardThatLocksUpIsLetGoAndConnectBringsItBack)
{
    // Connecting sends eight frames; the board locks up on the next, Show color's new blue.
    connectToBoard({}, {.lockUpAt = 9});
    control<QScrollBar>("VScroll_Blue")->setValue(0);
    click("CMD_ShowColor");

    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    EXPECT_TRUE(boxes[0].contains("did not answer \"22/255/\"")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("let the port go")) << boxes[0].toStdString();
    EXPECT_FALSE(window->link().isConnected());
    EXPECT_FALSE(control("Label_NotConnected")->isHidden());
    EXPECT_TRUE(control("CMD_Verbind")->isEnabled());
    EXPECT_EQ(board.settings().color, (Rgb{50, 50, 50}));  // the new blue was never taken

    boxes.clear();
    click("CMD_Verbind");
    ASSERT_TRUE(QTest::qWaitFor([this] { return ready(); }, 10000)) << boxes.join(" | ").toStdString();
    click("CMD_ShowColor");
    EXPECT_TRUE(QTest::qWaitFor([this] { return board.leds().front().b > 0; }, 2000));
    EXPECT_TRUE(ready());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
}

}  // namespace
}  // namespace stripmixer::test
