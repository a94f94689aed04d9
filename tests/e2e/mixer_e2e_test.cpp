// Colours and pixels in real time: the window, the POSIX port and the simulated board over a
// pseudo-terminal, with the board's strip looked at directly.

#include "board_thread.h"
#include "pty.h"
#include "qt_clock.h"
#include "serial_port_posix.h"
#include "strip_mixer.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace stripmixer::test {
namespace {

TEST(MixerEndToEnd, TheBoardsStripShowsTheMixedColourAndThePixels)
{
    ComDir comDir;
    comDir.setEnvironment();
    BoardThread board;
    std::string error;
    ASSERT_TRUE(board.start(comDir.path(), 7, error)) << error;

    QStringList boxes;
    StripMixer::setMessageBoxHook([&](const QString &text, MessageIcon, const QString &) { boxes << text; });
    const std::unique_ptr<void, void (*)(void *)> unhook(&boxes, [](void *) { StripMixer::setMessageBoxHook({}); });
    PosixSerialPort port;
    QtClock clock;
    StripMixer window(port, clock);
    window.setEndAction([] {});
    auto control = [&](const char *name) { return window.findChild<QWidget *>(name); };
    auto click = [&](const char *name) {
        QTest::mouseClick(static_cast<QPushButton *>(control(name)), Qt::LeftButton);
    };
    auto ready = [&] { return !control("Label_Ready")->isHidden(); };

    ASSERT_EQ(static_cast<QComboBox *>(control("ComboPoorten"))->currentText(), "Com 7");
    click("CMD_Verbind");
    ASSERT_TRUE(QTest::qWaitFor(ready, 10000)) << boxes.join(" | ").toStdString();

    const Rgb mix{50, 255, 50}, black{0, 0, 0}, red{255, 255, 50};
    static_cast<QScrollBar *>(control("VScroll_Green"))->setValue(0);
    click("CMD_ShowColor");
    click("CMD_SetPixel_3");  // on: the LED already shows the mix
    click("CMD_SetPixel_3");  // off: black
    static_cast<QScrollBar *>(control("VScroll_Red"))->setValue(0);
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

    const std::vector<std::string> frames = board.frames();
    const std::vector<std::string> tail(frames.end() - 11, frames.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"21/255/", "10/", "11/2/", "20/0/", "21/0/", "22/0/",
                                              "11/2/", "20/255/", "21/255/", "22/50/", "11/4/"}));
    EXPECT_TRUE(ready());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
}

}  // namespace
}  // namespace stripmixer::test
