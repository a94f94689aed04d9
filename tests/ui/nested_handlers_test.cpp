// Which clicks run in the middle of another exchange. An effect run waits for the board with
// window events running: the controls that test "Ready" send nothing then (a pixel and All
// Animations are carried out once the run has ended), those that test only the port run nested,
// and Disconnect ends the run (its board may never answer). A blocking wait runs no events: a click waits in the queue until
// it ends.

#include "connected_window.h"

#include <QLineEdit>
#include <QScrollBar>

#include <functional>

namespace stripmixer::test {
namespace {

using Frames = std::vector<std::string>;

struct NestedCase {
    const char *name;
    const char *control;   // clicked, or moved to 0 for a bar
    Frames nested;         // what it sends in the middle of the run
    bool disconnects = false;  // the run ends with the port closed
    Frames atEnd = {};     // what the run sends once it has ended: a level held back meanwhile
};

class NestedInAnEffectRun : public ConnectedWindow, public ::testing::WithParamInterface<NestedCase> {
protected:
    void SetUp() override
    {
        ConnectedWindow::SetUp();
        clock.setEventHook([this] {
            QCoreApplication::processEvents();
            if (m_during)
                m_during();
        });
    }
    std::function<void()> m_during;
};

TEST_P(NestedInAnEffectRun, OnlyThePortGatedRun)
{
    const NestedCase &c = GetParam();
    connectBoard();
    control<QLineEdit>("Text_NumPixels")->setText("12");
    bool done = false;
    // At the run's first pass of its polling, "Busy" showing.
    m_during = [&] {
        if (done || !control("CMD_Break")->isEnabled())
            return;
        done = true;
        EXPECT_EQ(status(), "Busy");
        if (auto *bar = window->findChild<QScrollBar *>(QString::fromLatin1(c.control)))
            bar->setValue(0);
        else
            click(c.control);
        Frames sentMeanwhile{"6/"};
        sentMeanwhile.insert(sentMeanwhile.end(), c.nested.begin(), c.nested.end());
        EXPECT_EQ(newFrames(), sentMeanwhile);
    };

    click("CMD_Bottom_Top_6");
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();  // what was put off until the run ended

    ASSERT_TRUE(done);
    Frames expected{"6/"};
    expected.insert(expected.end(), c.nested.begin(), c.nested.end());
    expected.insert(expected.end(), c.atEnd.begin(), c.atEnd.end());
    EXPECT_EQ(newFrames(), expected);
    // The run ended as runs do, with the port still open unless it was closed.
    EXPECT_EQ(window->link().isConnected(), !c.disconnects);
    EXPECT_EQ(status(), c.disconnects ? "Not connected" : "Ready");
    EXPECT_FALSE(control("CMD_Break")->isEnabled());
    EXPECT_EQ(text("Label_Round"), "-");
    EXPECT_EQ(port.staleHandleUses(), 0);
    EXPECT_TRUE(boxes.empty());
}

const Frames kAllNine = {"0/", "1/", "2/", "3/", "4/", "5/", "6/", "7/", "8/"};

INSTANTIATE_TEST_SUITE_P(
    Controls, NestedInAnEffectRun,
    ::testing::Values(
        // "Ready" is not showing: nothing.
        NestedCase{"AnotherEffect", "CMD_Bottom_Top_4", {}},
        NestedCase{"SameEffect", "CMD_Bottom_Top_6", {}},
        NestedCase{"ResetLeds", "CMD_Reset_Leds", {}},
        NestedCase{"Pixel", "CMD_SetPixel_1", {}, false, {"11/0/"}},
        NestedCase{"ColourBar", "VScroll_Red", {}},
        NestedCase{"Brightness", "HScroll_Brightness", {}, false, {"82/1/"}},
        NestedCase{"Speed", "HScroll_Wait", {}, false, {"80/500/"}},
        // Honoured at once: nothing more is sent.
        NestedCase{"Disconnect", "CMD_Verbind", {}, true},
        // Only the port is tested: they run in the middle and their reads may take the effect's
        // answer.
        NestedCase{"ShowColor", "CMD_ShowColor", {"10/"}},
        NestedCase{"GetNumPixels", "CMD_GetNumPixels", {"91/"}},
        NestedCase{"SetNumPixels", "CMD_SetNumPixels", {"92/12/"}},
        // A run of its own: it follows this one, each of its steps ending on its own "RE".
        NestedCase{"AllAnimations", "CMD_All_Animations", {}, false, kAllNine}),
    [](const auto &info) { return std::string(info.param.name); });

// A click queued while a blocking wait runs is handled only after that wait and its read.
class ClickDuringABlockingWait;

struct BlockingCase {
    const char *name;
    std::function<void(ClickDuringABlockingWait &)> act;
    const char *frame;  // the frame whose wait is probed
};

class ClickDuringABlockingWait : public ConnectedWindow,
                                 public ::testing::WithParamInterface<BlockingCase> {
public:
    void press(const char *name) { click(name); }
    void pixel(int k) { clickPixel(k); }
    void move(const char *bar, int value) { control<QScrollBar>(bar)->setValue(value); }
};

TEST_P(ClickDuringABlockingWait, WaitsForTheWaitAndItsRead)
{
    const BlockingCase &c = GetParam();
    connectBoard();
    move("VScroll_Red", 0);
    std::size_t probed = 0;
    clock.setCallObserver([&](VirtualClock::Call call, double) {
        const auto &activity = port.activity();
        if (probed || call != VirtualClock::Call::Pause || activity.empty()
            || !activity.back().isWrite || activity.back().bytes != c.frame)
            return;
        probed = activity.size();
        // Get NumPixels would run anywhere events run: it tests only the port.
        auto *button = control<QPushButton>("CMD_GetNumPixels");
        QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::QueuedConnection);
    });

    c.act(*this);
    QCoreApplication::processEvents();  // the queued click, if still waiting
    clock.setCallObserver({});

    ASSERT_NE(probed, 0u) << "no blocking wait after " << c.frame;
    const auto &activity = port.activity();
    ASSERT_GT(activity.size(), probed);
    EXPECT_FALSE(activity[probed].isWrite)
        << "sent " << activity[probed].bytes << " before the read that ends the wait after "
        << c.frame;
    EXPECT_EQ(newFrames().back(), "91/") << "the click was handled afterwards";
}

INSTANTIATE_TEST_SUITE_P(
    Waits, ClickDuringABlockingWait,
    ::testing::Values(
        BlockingCase{"ColourComponent", [](auto &t) { t.press("CMD_ShowColor"); }, "20/255/"},
        BlockingCase{"ShowColor", [](auto &t) { t.press("CMD_ShowColor"); }, "10/"},
        BlockingCase{"Pixel", [](auto &t) { t.pixel(1); }, "11/0/"},
        BlockingCase{"Speed", [](auto &t) { t.move("HScroll_Wait", 100); }, "80/400/"},
        BlockingCase{"ResetLeds", [](auto &t) { t.press("CMD_Reset_Leds"); }, "50/"},
        // The dark start of a fill effect run again.
        BlockingCase{"FillReset", [](auto &t) { t.press("CMD_Bottom_Top_0"); }, "50/"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stripmixer::test
