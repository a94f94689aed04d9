// In real time through the window: the four sequences after which the window used to show
// something the board does not have, each checked against the board's strip and settings.

#include "live_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

#include <functional>

namespace stripmixer::test {
namespace {

using Frames = std::vector<std::string>;

class BoardAgreementLive : public LiveWindow {
protected:
    QString text(const char *name) const { return control<QLabel>(name)->text(); }
    QColor pixelColour(int k) const
    {
        const QByteArray name = "CMD_SetPixel_" + QByteArray::number(k);
        const QWidget *button = control(name.constData());
        return button->palette().color(button->backgroundRole());
    }
    void clickPixel(int k)
    {
        const QByteArray name = "CMD_SetPixel_" + QByteArray::number(k);
        click(name.constData());
    }
    // Every pixel button on the strip is off or lit in the mix, as the board's LED is. Past the
    // strip the board drives no LED, and the button keeps what it last showed.
    bool buttonsMatchTheStrip()
    {
        const std::vector<Rgb> leds = board.leds();
        const QColor face = QApplication::palette().color(QPalette::Button);
        for (int k = 1; k <= 16 && k <= int(leds.size()); ++k) {
            const bool lit = leds[std::size_t(k - 1)] != Rgb{};
            if (pixelColour(k) != (lit ? QColor(50, 50, 50) : face))
                return false;
        }
        return true;
    }
    // Runs `action` once, at the first pass of a run's wait for the board: as a user who clicks
    // while the effect plays. The run is a nested event loop, so a timer acts for the user.
    void whileTheRunWaits(std::function<void()> action)
    {
        auto *user = new QTimer(window.get());
        user->setInterval(20);
        QObject::connect(user, &QTimer::timeout, window.get(), [this, user, action] {
            if (!control("CMD_Break")->isEnabled())
                return;
            user->stop();
            user->deleteLater();
            action();
        });
        user->start();
    }
    Frames framesSince(std::size_t mark)
    {
        const Frames frames = board.frames();
        return Frames(frames.begin() + std::ptrdiff_t(mark), frames.end());
    }
};

TEST_F(BoardAgreementLive, FourSequencesEndWithTheWindowShowingWhatTheBoardHas)
{
    BoardOptions options;
    options.numPixels = 10;
    options.timeScale = 0.6;  // Rainbow plays about 1.7 s on 10 LEDs, 2.4 s on 20
    ASSERT_NO_FATAL_FAILURE(connectToBoard(options));
    ASSERT_EQ(text("Label_NumPixels"), "10");

    // 1. Set NumPixels during an effect: the board takes it after the effect and answers "RE"
    //    and "NP20" together.
    std::size_t mark = board.frames().size();
    control<QLineEdit>("Text_NumPixels")->setText("20");
    whileTheRunWaits([this] { click("CMD_SetNumPixels"); });
    click("CMD_Bottom_Top_6");
    ASSERT_TRUE(QTest::qWaitFor([this] { return ready() && text("Label_NumPixels") == "20"; }, 10000))
        << text("Label_NumPixels").toStdString();
    EXPECT_EQ(framesSince(mark), (Frames{"6/", "92/20/"}));
    EXPECT_EQ(board.leds().size(), 20u);
    EXPECT_EQ(text("Label_Info"), "-");
    EXPECT_TRUE(window->communicationText().contains("\rRE\r\nNP20\r\n\r"))
        << window->communicationText().toStdString();

    // 2. The effect left its colours on the strip; Reset Leds darkens it and the buttons.
    click("CMD_Reset_Leds");
    // A pixel past the strip: refused with "ER", its button stays as it was. A pixel past the strip: refused with "ER", its button stays as it was.
    clickPixel(12);  // on the strip of 20
    control<QLineEdit>("Text_NumPixels")->setText("10");
    click("CMD_SetNumPixels");
    ASSERT_EQ(text("Label_NumPixels"), "10");
    clickPixel(12);  // off, but the board has no LED 12 any more
    clickPixel(14);  // on: refused
    clickPixel(3);   // on: taken
    EXPECT_TRUE(QTest::qWaitFor([this] { return buttonsMatchTheStrip(); }, 3000));
    EXPECT_EQ(pixelColour(12), QColor(50, 50, 50)) << "stays lit";
    EXPECT_EQ(pixelColour(14), QApplication::palette().color(QPalette::Button)) << "stays off";
    EXPECT_TRUE(window->communicationText().contains("\r11/13/\r\rER\r\n\r"));

    // 3. Disconnect and Connect: the handshake's reset darkens the strip and the buttons.
    click("CMD_Verbind");
    ASSERT_FALSE(window->link().isConnected());
    click("CMD_Verbind");
    ASSERT_TRUE(window->link().isConnected()) << boxes.join(" | ").toStdString();
    auto *checkTimer = window->findChild<QTimer *>(QStringLiteral("Timer_CheckInterface"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready() && !checkTimer->isActive(); }, 10000));
    EXPECT_EQ(pixelColour(3), QApplication::palette().color(QPalette::Button));
    EXPECT_TRUE(QTest::qWaitFor([this] { return buttonsMatchTheStrip(); }, 3000));

    // 4. Brightness and speed moved during an effect: sent once when it ends.
    mark = board.frames().size();
    whileTheRunWaits([this] {
        control<QScrollBar>("HScroll_Brightness")->setValue(155);
        control<QScrollBar>("HScroll_Wait")->setValue(100);
    });
    click("CMD_Bottom_Top_6");
    EXPECT_TRUE(QTest::qWaitFor([this] {
        const BoardThread::Settings s = board.settings();
        return s.brightness == 155 && s.delay == 400;
    }, 5000));
    EXPECT_EQ(framesSince(mark), (Frames{"6/", "80/400/", "82/155/"}));
    EXPECT_TRUE(ready());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
}

}  // namespace
}  // namespace stripmixer::test
