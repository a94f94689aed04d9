#pragma once

// The window connected to a simulated board behind Com 7 and showing "Ready", on virtual time:
// the base of the tests of everything a user does once connected.

#include "window_printers.h"
#include "window_rig.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

namespace stripmixer::test {

class ConnectedWindow : public WindowRig {
protected:
    // Connects, lets the check timer send the brightness, and starts counting frames afresh.
    void connectBoard(BoardOptions options = {})
    {
        board = &addBoard(7, options);
        open();
        click("CMD_Verbind");
        window->Timer_CheckInterface_Timer();
        ASSERT_EQ(status(), "Ready") << "the handshake did not end ready";
        ASSERT_TRUE(boxes.empty());
        markFrames();
    }

    void markFrames() { m_mark = board->frames().size(); }
    // The frames the board received since the last mark.
    std::vector<std::string> newFrames() const
    {
        const std::vector<std::string> all = board->frames();
        return {all.begin() + std::ptrdiff_t(m_mark), all.end()};
    }

    void click(const char *name) { QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton); }
    void clickPixel(int k)
    {
        const QByteArray name = "CMD_SetPixel_" + QByteArray::number(k);
        click(name.constData());
    }

    QString status() const
    {
        for (const char *name : {"Label_NotConnected", "Label_Ready", "Label_Busy"}) {
            if (!control(name)->isHidden())
                return control<QLabel>(name)->text();
        }
        return {};
    }
    QString text(const char *name) const { return control<QLabel>(name)->text(); }

    // The window's state after the board went away under it: one box, everything disconnected.
    void expectLostOnce()
    {
        EXPECT_EQ(boxes.size(), 1u);
        EXPECT_FALSE(window->link().isConnected());
        EXPECT_EQ(status(), "Not connected");
        EXPECT_EQ(text("Label_Status_Connected"), "Not connected");
        EXPECT_EQ(control<QPushButton>("CMD_Verbind")->property("tag").toString(), "Connect");
        EXPECT_EQ(port.staleHandleUses(), 0);
    }

    BoardModel *board = nullptr;

private:
    std::size_t m_mark = 0;
};

}  // namespace stripmixer::test
