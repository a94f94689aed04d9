// The window as a screen reader finds it through QAccessible: every control with a role, a name
// of its own and, for the bars, the value its label shows; names and states that follow the
// window; the status announced when it changes.

#include "connected_window.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <functional>
#include <map>
#include <vector>

namespace stripmixer::test {
namespace {

QAccessibleInterface *accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// What a user operates or reads as a value: what must have a name of its own.
bool isControl(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::Slider:
    case QAccessible::ScrollBar:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::StatusBar:
    case QAccessible::Graphic:
        return true;
    default:
        return false;
    }
}

struct Found {
    QString objectName;
    QAccessibleInterface *iface;
};

// Every interface below `root` that the user can see, as a screen reader walks them.
void walk(QAccessibleInterface *root, std::vector<Found> &found)
{
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface *child = root->child(i);
        if (!child || child->state().invisible)
            continue;
        found.push_back({child->object() ? child->object()->objectName() : QString(), child});
        walk(child, found);
    }
}

class Accessibility : public ConnectedWindow {
protected:
    std::vector<Found> visibleInterfaces()
    {
        std::vector<Found> found;
        walk(accessible(window.get()), found);
        return found;
    }
    QAccessibleInterface *of(const char *name) { return accessible(control(name)); }
};

TEST_F(Accessibility, EveryVisibleControlHasARoleAnOwnNameAndBarsTheirValue)
{
    StripMixer &w = open();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "log shown" : "compact");
        if (wide)
            w.Show_Communication();
        const std::vector<Found> found = visibleInterfaces();
        ASSERT_GT(found.size(), 60u);
        std::map<QString, QString> names;  // name -> object that has it
        int bars = 0;
        for (const Found &f : found) {
            SCOPED_TRACE(f.objectName.toStdString());
            const QAccessible::Role role = f.iface->role();
            EXPECT_NE(role, QAccessible::NoRole);
            if (!isControl(role))
                continue;
            // The combo's list shows only when opened: its entries are read there.
            if (role == QAccessible::ScrollBar)
                continue;  // the log's own scroll bar, named by the log around it
            const QString name = f.iface->text(QAccessible::Name);
            EXPECT_FALSE(name.trimmed().isEmpty());
            const auto [at, fresh] = names.emplace(name, f.objectName);
            EXPECT_TRUE(fresh) << "\"" << name.toStdString() << "\" is also "
                               << at->second.toStdString();
            if (role == QAccessible::Slider) {
                ++bars;
                QAccessibleValueInterface *value = f.iface->valueInterface();
                ASSERT_NE(value, nullptr);
                EXPECT_TRUE(value->currentValue().isValid());
                EXPECT_EQ(f.iface->text(QAccessible::Value), value->currentValue().toString());
            }
        }
        EXPECT_EQ(bars, 6);
        // The log panel is out of reach while it is cut off.
        EXPECT_EQ(names.count(QStringLiteral("Clear Text")), wide ? 1u : 0u);
    }
}

TEST_F(Accessibility, ControlsAreNamedInTheDesignsWords)
{
    open();
    struct Case {
        const char *object;
        QAccessible::Role role;
        const char *name;
        const char *description;  // null: not checked
    };
    const Case cases[] = {
        {"CMD_Verbind", QAccessible::Button, "Connect", nullptr},
        {"CMD_ZoekPoorten", QAccessible::Button, "Find Com Ports", nullptr},
        {"Picture_Selected_Color", QAccessible::Graphic, "Selected colour", "Red 50, green 50, blue 50"},
        {"CMD_SetPixel_1", QAccessible::Button, "Pixel 1", nullptr},
        {"CMD_SetPixel_16", QAccessible::Button, "Pixel 16", nullptr},
        {"CMD_ShowColor", QAccessible::Button, "Show color on led strip", nullptr},
        {"VScroll_Red", QAccessible::Slider, "Red", nullptr},
        {"VScroll_Green", QAccessible::Slider, "Green", nullptr},
        {"VScroll_Blue", QAccessible::Slider, "Blue", nullptr},
        {"HScroll_Wait", QAccessible::Slider, "Speed", nullptr},
        {"HScroll_Brightness", QAccessible::Slider, "Brightness", nullptr},
        {"HScroll_NumCycles", QAccessible::Slider, "Number of cycles", nullptr},
        {"Label_Kop", QAccessible::Button, "RGB LED controller", "Click to SHOW communication"},
        {"Image_Transparent_Frame", QAccessible::Button, "Show communication", nullptr},
        {"Label_Status_Halvorne", QAccessible::Button, kPublisherAddress, "Info"},
        {"Picture_Status", QAccessible::StatusBar, "Not connected", nullptr},
        {"Text_NumPixels", QAccessible::EditableText, "Number of leds", nullptr},
        {"Frame_Red", QAccessible::Grouping, "Red", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.object);
        QAccessibleInterface *iface = of(c.object);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.role);
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromLatin1(c.name));
        if (c.description) {
            EXPECT_EQ(iface->text(QAccessible::Description), QString::fromLatin1(c.description));
        }
    }
}

TEST_F(Accessibility, TheBarsSayTheValueTheirLabelsShowAndTakeOneSetByTheReader)
{
    open();
    // The colour bars count from the bottom: the top is full intensity.
    auto *red = control<QScrollBar>("VScroll_Red");
    QAccessibleValueInterface *value = of("VScroll_Red")->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 50);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), 255);
    red->setValue(0);
    EXPECT_EQ(value->currentValue().toInt(), 255);
    value->setCurrentValue(70);
    EXPECT_EQ(red->value(), 185);
    EXPECT_EQ(text("Label_Red"), "70");

    QAccessibleValueInterface *brightness = of("HScroll_Brightness")->valueInterface();
    EXPECT_EQ(brightness->currentValue().toInt(), 150);
    EXPECT_EQ(brightness->minimumValue().toInt(), 1);
    brightness->setCurrentValue(200);
    EXPECT_EQ(text("Label_Brightness"), "200");

    // The increase action raises what the label shows, whichever way the bar runs.
    QAccessibleActionInterface *actions = of("VScroll_Green")->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(text("Label_Green"), "51");
    of("HScroll_Wait")->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(text("Label_Wait"), "60");
}

// Qt tells screen readers of a name change (what they announce) only while one listens; the
// end-to-end test over AT-SPI hears them. Here: the name follows the status.
TEST_F(Accessibility, TheStatusStripIsNamedByTheStatusItShows)
{
    connectBoard();
    EXPECT_EQ(of("Picture_Status")->text(QAccessible::Name), "Ready");

    struct Step {
        std::function<void()> act;
        const char *name;
    };
    const Step steps[] = {
        {[this] { window->SetStatus(2); }, "Busy"},
        {[this] { window->SetStatus(1); }, "Ready"},
        {[this] { window->SetStatus(7); }, "Ready"},  // no status: nothing changes
        {[this] { click("CMD_Verbind"); }, "Not connected"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(of("Picture_Status")->text(QAccessible::Name), step.name);
    }
}

TEST_F(Accessibility, TheConnectButtonIsNamedByItsTag)
{
    connectBoard();
    EXPECT_EQ(of("CMD_Verbind")->text(QAccessible::Name), "Disconnect");
    click("CMD_Verbind");
    EXPECT_EQ(of("CMD_Verbind")->text(QAccessible::Name), "Connect");
}

TEST_F(Accessibility, APixelIsOnWhileItShowsAColourAndTheSwatchSaysItsColour)
{
    connectBoard();
    QAccessibleInterface *pixel = of("CMD_SetPixel_3");
    EXPECT_TRUE(pixel->state().checkable);
    EXPECT_FALSE(pixel->state().checked);
    clickPixel(3);
    EXPECT_TRUE(pixel->state().checked);
    // Its press action is a click.
    pixel->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(pixel->state().checked);
    EXPECT_EQ(newFrames().back(), "11/2/");

    control<QScrollBar>("VScroll_Red")->setValue(0);
    EXPECT_EQ(of("Picture_Selected_Color")->text(QAccessible::Description),
              "Red 255, green 50, blue 50");
}

TEST_F(Accessibility, TheTitleAndTheAddressArePressedAsButtons)
{
    StripMixer &w = open();
    of("Label_Kop")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.width(), StripMixer::kWideWidth);
    EXPECT_EQ(of("Label_Kop")->text(QAccessible::Description), "Click to HIDE communication");
    EXPECT_EQ(of("Image_Transparent_Frame")->text(QAccessible::Name), "Hide communication");
    of("Image_Transparent_Frame")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.width(), StripMixer::kCompactWidth);

    of("Label_Status_Halvorne")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
}  // namespace stripmixer::test
