// The window driven by the keyboard alone, on virtual time: Tab in the order of the layout, keys
// on the bars doing what a click on their arrows does, Space and Enter pressing buttons and the
// clickable labels, and the focus drawn where it is.

#include "connected_window.h"
#include "design_widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QImage>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace stripmixer::test {
namespace {

class Keyboard : public ConnectedWindow {
protected:
    // The window shown and active, so keys go where the focus is, as from a real keyboard.
    void showActive()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void connectShown()
    {
        connectBoard();
        showActive();
    }

    // A key as the keyboard gives it: to the focused control.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
    }

    QString focused() const
    {
        const QWidget *focus = QApplication::focusWidget();
        if (!focus)
            return {};
        // A combo's edit has the focus on the combo's behalf.
        if (focus->objectName().isEmpty() && focus->parentWidget())
            return focus->parentWidget()->objectName();
        return focus->objectName();
    }

    // Tabs until `name` has the focus; false if a whole round does not reach it.
    bool tabTo(const char *name)
    {
        for (int i = 0; i < 80 && focused() != QLatin1String(name); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return focused() == QLatin1String(name);
    }

    // Tab from the first control round to it again.
    std::vector<std::string> tabRound(Qt::KeyboardModifiers modifiers)
    {
        std::vector<std::string> order{focused().toStdString()};
        for (int i = 0; i < 100; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            if (focused().toStdString() == order.front())
                break;
            order.push_back(focused().toStdString());
        }
        return order;
    }
};

std::vector<std::string> layoutOrder(bool wide)
{
    std::vector<std::string> order = {
        "Label_Kop", "VScroll_Red", "VScroll_Green", "VScroll_Blue", "CMD_ShowColor",
        "HScroll_Wait", "HScroll_Brightness", "HScroll_NumCycles",  // Break is disabled
        "CMD_GetNumPixels", "CMD_SetNumPixels", "Text_NumPixels"};
    for (int index : {0, 4, 1, 3, 2, 5, 12, 13, 6, 7, 8})
        order.push_back("CMD_Bottom_Top_" + std::to_string(index));
    order.insert(order.end(), {"CMD_All_Animations", "CMD_Reset_Leds"});
    for (int k = 1; k <= 16; ++k)
        order.push_back("CMD_SetPixel_" + std::to_string(k));
    order.insert(order.end(), {"ComboPoorten", "ComboBaudRate", "CMD_ZoekPoorten", "CMD_Verbind",
                               "CMD_Set_BGND_Color", "CMD_Reset_Backgroud_Img", "CMD_Close"});
    if (wide)
        order.insert(order.end(), {"CMD_Clear_text", "Text_Communication"});
    order.push_back("Label_Status_Halvorne");
    return order;
}

TEST_F(Keyboard, TabAndShiftTabFollowTheLayoutFrameByFrame)
{
    open();
    showActive();
    // The window opens with the focus on its first control.
    ASSERT_EQ(focused(), "Label_Kop");
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "log shown" : "compact");
        if (wide)
            window->Show_Communication();
        const std::vector<std::string> expected = layoutOrder(wide);
        EXPECT_EQ(tabRound(Qt::NoModifier), expected);
        std::vector<std::string> backwards(expected.rbegin(), expected.rend() - 1);
        backwards.insert(backwards.begin(), expected.front());
        EXPECT_EQ(tabRound(Qt::ShiftModifier), backwards);
    }
}

TEST_F(Keyboard, TabReachesEveryEnabledControlAMouseCanUse)
{
    open();
    showActive();
    window->Show_Communication();
    const std::vector<std::string> reached = tabRound(Qt::NoModifier);
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        const bool clickable = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QAbstractSlider *>(widget)
                               || qobject_cast<ClickableLabel *>(widget) || qobject_cast<QComboBox *>(widget)
                               || qobject_cast<QLineEdit *>(widget);
        if (!clickable || !widget->isVisible() || !widget->isEnabled() || widget->objectName().isEmpty())
            continue;
        // The frame around the title hands its focus to the title.
        QWidget *stop = widget->focusProxy() ? widget->focusProxy() : widget;
        EXPECT_NE(std::find(reached.begin(), reached.end(), stop->objectName().toStdString()), reached.end())
            << widget->objectName().toStdString();
    }
}

// The point in the middle of a bar's arrow, towards its maximum or its minimum.
QPoint arrowOf(QScrollBar *bar, bool towardsMaximum)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.subControls = QStyle::SC_All;
    return bar->style()
        ->subControlRect(QStyle::CC_ScrollBar, &option,
                         towardsMaximum ? QStyle::SC_ScrollBarAddLine : QStyle::SC_ScrollBarSubLine, bar)
        .center();
}

TEST_F(Keyboard, AnArrowKeyOnABarDoesWhatAClickOnItsArrowDoes)
{
    struct Case {
        const char *bar;
        Qt::Key key;
        bool towardsMaximum;  // the arrow a click on would do the same
        const char *label;
        const char *shows;
        std::vector<std::string> frames;
    };
    const std::vector<Case> cases = {
        {"HScroll_Brightness", Qt::Key_Right, true, "Label_Brightness", "151", {"82/151/"}},
        {"HScroll_Brightness", Qt::Key_Left, false, "Label_Brightness", "149", {"82/149/"}},
        {"HScroll_Brightness", Qt::Key_Down, true, "Label_Brightness", "151", {"82/151/"}},
        {"HScroll_Wait", Qt::Key_Right, true, "Label_Wait", "60", {"80/440/"}},
        {"HScroll_Wait", Qt::Key_Up, false, "Label_Wait", "40", {"80/460/"}},
        {"HScroll_NumCycles", Qt::Key_Right, true, "Label_NumCycles", "2", {}},
        // The colour bars: up is towards the top, full intensity; nothing is sent until Show.
        {"VScroll_Red", Qt::Key_Up, false, "Label_Red", "51", {}},
        {"VScroll_Blue", Qt::Key_Down, true, "Label_Blue", "49", {}},
        {"VScroll_Green", Qt::Key_Right, true, "Label_Green", "49", {}},
    };
    connectShown();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.bar) + " key " + std::to_string(c.key));
        auto *bar = control<QScrollBar>(c.bar);
        const int before = bar->value();
        for (bool byKey : {false, true}) {
            SCOPED_TRACE(byKey ? "key" : "click on the arrow");
            markFrames();
            if (byKey) {
                ASSERT_TRUE(tabTo(c.bar));
                press(c.key);
            } else {
                QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, arrowOf(bar, c.towardsMaximum));
            }
            EXPECT_EQ(text(c.label), c.shows);
            EXPECT_EQ(bar->value() - before, (c.towardsMaximum ? 1 : -1) * bar->singleStep());
            EXPECT_EQ(newFrames(), c.frames);
            EXPECT_EQ(status(), "Ready");
            bar->setValue(before);
        }
    }
}

TEST_F(Keyboard, PageKeysMoveByTheLargeChangeAndHomeEndToTheEnds)
{
    connectShown();
    auto *brightness = control<QScrollBar>("HScroll_Brightness");
    ASSERT_TRUE(tabTo("HScroll_Brightness"));
    const struct {
        Qt::Key key;
        const char *shows;
    } steps[] = {{Qt::Key_PageDown, "160"}, {Qt::Key_PageUp, "150"}, {Qt::Key_PageUp, "140"},
                 {Qt::Key_Home, "1"},       {Qt::Key_End, "255"},    {Qt::Key_Right, "255"}};
    for (const auto &step : steps) {
        press(step.key);
        EXPECT_EQ(text("Label_Brightness"), step.shows);
    }
    // One frame for every change; none for a key that found the bar at its end.
    EXPECT_EQ(newFrames(), (std::vector<std::string>{"82/160/", "82/150/", "82/140/", "82/1/", "82/255/"}));
    EXPECT_EQ(brightness->value(), 255);

    // The red bar's Page Up is ten steps towards full red; Show sends what the label says.
    ASSERT_TRUE(tabTo("VScroll_Red"));
    press(Qt::Key_PageUp);
    press(Qt::Key_Up);
    EXPECT_EQ(text("Label_Red"), "61");
    EXPECT_EQ(backOf(control("Picture_Selected_Color")), QColor(61, 50, 50));
    EXPECT_EQ(backOf(control("Frame_Red_BackColor")), QColor(190, 0, 0));  // 255 - 194 / 3, rounded
    markFrames();
    ASSERT_TRUE(tabTo("CMD_ShowColor"));
    press(Qt::Key_Space);
    EXPECT_EQ(newFrames(), (std::vector<std::string>{"20/61/", "10/"}));
}

TEST_F(Keyboard, SpaceAndEnterPressTheFocusedButtonOnce)
{
    connectShown();
    ASSERT_TRUE(tabTo("CMD_GetNumPixels"));
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key);
        markFrames();
        press(key);
        EXPECT_EQ(newFrames(), std::vector<std::string>{"91/"});
        // A held key repeats nothing: one press, one command.
        markFrames();
        QTest::sendKeyEvent(QTest::KeyAction::Press, QApplication::focusWidget(), key, QString(),
                            Qt::NoModifier);
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(QApplication::focusWidget(), &repeat);
        QTest::sendKeyEvent(QTest::KeyAction::Release, QApplication::focusWidget(), key, QString(),
                            Qt::NoModifier);
        EXPECT_EQ(newFrames(), std::vector<std::string>{"91/"});
    }
    // A disabled button takes no key: Break outside a run.
    EXPECT_FALSE(control("CMD_Break")->isEnabled());
}

TEST_F(Keyboard, ThePictureButtonsConnectAndFindPortsFromTheKeyboard)
{
    addBoard(7);
    open();
    showActive();
    ASSERT_TRUE(tabTo("CMD_Verbind"));
    press(Qt::Key_Space);
    EXPECT_TRUE(window->link().isConnected());
    EXPECT_EQ(control<QPushButton>("CMD_Verbind")->property("tag").toString(), "Disconnect");
    // The search window hands the keyboard back, and the button, disabled while it connected,
    // has the focus again; Enter on it lets go of the board.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_EQ(focused(), "CMD_Verbind");
    press(Qt::Key_Return);
    EXPECT_FALSE(window->link().isConnected());
    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), "CMD_ZoekPoorten");
    addBoard(9);
    press(Qt::Key_Space);
    EXPECT_EQ(control<QComboBox>("ComboPoorten")->currentText(), "Com 9");
}

TEST_F(Keyboard, TheTitleAndTheAddressActOnSpaceAndEnter)
{
    StripMixer &w = open();
    showActive();
    ASSERT_EQ(focused(), "Label_Kop");
    struct Step {
        Qt::Key key;
        int width;
    };
    for (const Step &step : {Step{Qt::Key_Space, StripMixer::kWideWidth},
                             Step{Qt::Key_Return, StripMixer::kCompactWidth},
                             Step{Qt::Key_Enter, StripMixer::kWideWidth}}) {
        press(step.key);
        EXPECT_EQ(w.width(), step.width);
    }
    // A held key toggles the panel once, not back and forth.
    QTest::sendKeyEvent(QTest::KeyAction::Press, QApplication::focusWidget(), Qt::Key_Space, QString(),
                        Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(QApplication::focusWidget(), &repeat);
    QTest::sendKeyEvent(QTest::KeyAction::Release, QApplication::focusWidget(), Qt::Key_Space,
                        QString(), Qt::NoModifier);
    EXPECT_EQ(w.width(), StripMixer::kCompactWidth);

    ASSERT_TRUE(tabTo("Label_Status_Halvorne"));
    press(Qt::Key_Return);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith("StripMixer "));
}

// Whether `label` has laid its text out as a rich-text document, as a stock label taking the
// focus does: about 0.2 MB of the start-up's memory for the two in the window.
bool madeATextDocument(const QWidget *label)
{
    for (const QObject *child : label->children()) {
        if (qstrcmp(child->metaObject()->className(), "QWidgetTextControl") == 0)
            return true;
    }
    return false;
}

TEST_F(Keyboard, TheTitleAndTheAddressStayPlainLabelsThroughFocusAndKeys)
{
    open();
    showActive();
    ASSERT_EQ(focused(), "Label_Kop");
    press(Qt::Key_Space);
    press(Qt::Key_Space);
    ASSERT_TRUE(tabTo("Label_Status_Halvorne"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A);
    ASSERT_TRUE(tabTo("Label_Kop"));
    for (const char *name : {"Label_Kop", "Label_Status_Halvorne"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(madeATextDocument(control(name)));
        EXPECT_EQ(control(name)->focusPolicy(), Qt::TabFocus);
    }
}

// The control's pixels as the window draws them.
QImage pixelsOf(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(Keyboard, TheFocusIsDrawnOnEveryKindOfControlOnceTheKeyboardMovesIt)
{
    open();
    showActive();
    const char *const controls[] = {"VScroll_Red", "HScroll_Brightness", "CMD_ShowColor",
                                    "CMD_Bottom_Top_0", "CMD_SetPixel_5", "CMD_ZoekPoorten",
                                    "CMD_Verbind", "Label_Status_Halvorne"};
    std::map<std::string, QImage> unfocused;
    for (const char *name : controls)
        unfocused[name] = pixelsOf(control(name));
    // The title, over the background picture, has the focus from the start but does not show it
    // until the keyboard is used: the window first looks as designed.
    const QImage titleAtStart = pixelsOf(control("Label_Kop"));
    ASSERT_EQ(focused(), "Label_Kop");
    EXPECT_EQ(pixelsOf(control("Label_Kop")), titleAtStart);

    for (const char *name : controls) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(tabTo(name));
        EXPECT_NE(pixelsOf(control(name)), unfocused[name]);
    }
    ASSERT_TRUE(tabTo("Label_Kop"));
    const QImage title = pixelsOf(control("Label_Kop"));
    EXPECT_NE(title, titleAtStart);
    // Black and white both, so the focus shows on any colour of the picture.
    EXPECT_EQ(title.pixelColor(2, 2).lightness() < 20 || title.pixelColor(3, 2).lightness() < 20, true);
    bool white = false;
    for (int x = 2; x < 8; ++x)
        white = white || title.pixelColor(x, 2) == Qt::white;
    EXPECT_TRUE(white);
    // Gone again with the focus.
    ASSERT_TRUE(tabTo("VScroll_Red"));
    EXPECT_EQ(pixelsOf(control("Label_Kop")), titleAtStart);
}

}  // namespace
}  // namespace stripmixer::test
