#pragma once

// The window in real time on the POSIX port, talking over a pseudo-terminal to the simulated
// board served from a thread of the test, so the test can look at the board's strip too.

#include "board_thread.h"
#include "pty.h"
#include "qt_clock.h"
#include "serial_port_posix.h"
#include "strip_mixer.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace stripmixer::test {

class LiveWindow : public ::testing::Test {
protected:
    void TearDown() override
    {
        window.reset();
        StripMixer::setMessageBoxHook({});
    }

    // Serves the board as Com 7, opens the window, connects and waits (bounded) for "Ready"
    // and for the check timer's brightness.
    void connectToBoard(BoardOptions options = {}, LineFaults faults = {})
    {
        comDir.setEnvironment();
        std::string error;
        ASSERT_TRUE(board.start(comDir.path(), 7, error, options, faults)) << error;
        StripMixer::setMessageBoxHook(
            [this](const QString &text, MessageIcon, const QString &) { boxes << text; });
        window = std::make_unique<StripMixer>(port, clock);
        window->setEndAction([] {});
        ASSERT_EQ(control<QComboBox>("ComboPoorten")->currentText(), "Com 7");
        // The board's "AC" has half a second. On a badly loaded machine the board's thread may
        // miss even that; a user would click Connect again, and so may the test.
        for (int attempt = 1; attempt <= 3 && !window->link().isConnected(); ++attempt) {
            if (attempt > 1)
                std::printf("the board missed the first read; Connect again (%d)\n", attempt);
            click("CMD_Verbind");
        }
        ASSERT_TRUE(window->link().isConnected()) << boxes.join(" | ").toStdString();
        auto *checkTimer = window->findChild<QTimer *>(QStringLiteral("Timer_CheckInterface"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready() && !checkTimer->isActive(); }, 10000))
            << boxes.join(" | ").toStdString();
        ASSERT_TRUE(QTest::qWaitFor([this] { return board.frames().back() == "82/150/"; }, 5000));
    }

    template <class T = QWidget>
    T *control(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    void click(const char *name) { QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton); }
    bool ready() const { return !control("Label_Ready")->isHidden(); }

    ComDir comDir;
    BoardThread board;
    PosixSerialPort port;
    QtClock clock;
    std::unique_ptr<StripMixer> window;
    QStringList boxes;
};

}  // namespace stripmixer::test
