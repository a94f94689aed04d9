// Colours, pixels and effects in real time, with the board's strip looked at directly.

#include "live_window.h"

#include <QScrollBar>
#include <QTimer>

namespace stripmixer::test {
namespace {

using Frames = std::vector<std::string>;

TEST_F(LiveWindow, TheBoardsStripShowsTheMixedColourAndThePixels)
{
    ASSERT_NO_FATAL_FAILURE(connectToBoard());

    const Rgb mix{50, 255, 50}, black{0, 0, 0}, red{255, 255, 50};
    control<QScrollBar>("VScroll_Green")->setValue(0);
    click("CMD_ShowColor");
    click("CMD_SetPixel_3");  // on: the LED already shows the mix
    click("CMD_SetPixel_3");  // off: black
    control<QScrollBar>("VScroll_Red")->setValue(0);
    click("CMD_SetPixel_5");  // on, in the new mix

    std::vector<Rgb> expected(16, mix);
    expected[2] = black;
    expected[4] = red;
    EXPECT_TRUE(QTest::qWaitFor([&] { return board.leds() == expected; }, 5000));
    const std::vector<Rgb> leds = board.leds();
    ASSERT_EQ(leds.size(), 16u);
    for (std::size_t i = 0; i < leds.size(); ++i) {
        EXPECT_EQ(leds[i], expected[i]) << "LED " << i << ": " << int(leds[i].r) << ","
                                        << int(leds[i].g) << "," << int(leds[i].b);
    }

    const Frames frames = board.frames();
    EXPECT_EQ(Frames(frames.end() - 11, frames.end()),
              (Frames{"21/255/", "10/", "11/2/", "20/0/", "21/0/", "22/0/", "11/2/", "20/255/",
                      "21/255/", "22/50/", "11/4/"}));
    EXPECT_TRUE(ready());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
}

TEST_F(LiveWindow, AllAnimationsThenBreakResetsTheStripAndEndsTheRun)
{
    BoardOptions quick;
    quick.timeScale = 0.1;
    ASSERT_NO_FATAL_FAILURE(connectToBoard(quick));
    const std::size_t handshake = board.frames().size();

    // Break once the second effect is on its way; the run is a nested event loop, so a timer
    // acts for the user.
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        const Frames frames = board.frames();
        if (frames.back() == "1/" && control("CMD_Break")->isEnabled()) {
            click("CMD_Break");
            user.stop();
        }
    });
    user.start();
    click("CMD_All_Animations");

    const Frames frames = board.frames();
    EXPECT_EQ(Frames(frames.begin() + std::ptrdiff_t(handshake), frames.end()),
              (Frames{"0/", "1/", "50/"}));
    EXPECT_EQ(board.leds(), std::vector<Rgb>(16, Rgb{0, 0, 0}));
    EXPECT_EQ(control<QLabel>("Label_Round")->text(), "-");
    EXPECT_FALSE(control("CMD_Break")->isEnabled());
    EXPECT_EQ(control<QLabel>("Label_Info")->text(), "-");
    EXPECT_TRUE(ready());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
}

}  // namespace
}  // namespace stripmixer::test
