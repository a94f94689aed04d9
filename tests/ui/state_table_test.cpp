// The link's state table (link_state.h), cell by cell: every control in every state, through the
// window on virtual time. Each cell is checked for what it sends while the state lasts, what it
// sends once the state has ended, the state it leaves and what the status strip shows.
//
// The states other than Closed and Ready are held by the link's own Hold, as an exchange, a run
// or an identification holds them; the paths that reach them for real (a click 0.3 s into Get
// NumPixels, a run, Connect's wait) are in link_state_test.cpp.

#include "connected_window.h"

#include <QFile>
#include <QLineEdit>
#include <QScrollBar>

#include <map>
#include <optional>
#include <set>

namespace stripmixer::test {
namespace {

using Frames = std::vector<std::string>;

struct ControlCase {
    Control control;
    const char *name;
    std::function<void(ConnectedWindow &)> act;  // set through `actOn`
    Frames frames;  // what it sends when carried out, the board at rest
};

class StateTable : public ConnectedWindow,
                   public ::testing::WithParamInterface<std::tuple<std::size_t, LinkState>> {
public:
    void press(const char *name) { click(name); }
    void pixel(int k) { clickPixel(k); }
    void move(const char *bar, int value) { control<QScrollBar>(bar)->setValue(value); }
    void type(const char *field, const char *text)
    {
        control<QLineEdit>(field)->setText(QString::fromLatin1(text));
    }
    StripMixer &w() { return *window; }

protected:
    bool lit(int k) const
    {
        const QByteArray name = "CMD_SetPixel_" + QByteArray::number(k);
        return backOf(control(name.constData())) != backOf(control("CMD_GetNumPixels"));
    }
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

const Frames kHandshake = {"90/", "91/", "20/50/", "21/50/", "22/50/", "50/", "80/450/"};
const Frames kAllNine = {"0/", "1/", "2/", "3/", "4/", "5/", "6/", "7/", "8/"};

template <class F>
std::function<void(ConnectedWindow &)> on(F f)
{
    return [f](ConnectedWindow &t) { f(static_cast<StateTable &>(t)); };
}

const ControlCase kControls[] = {
    {Control::ConnectButton, "ConnectButton", on([](StateTable &t) { t.press("CMD_Verbind"); }),
     kHandshake},
    {Control::FindComPorts, "FindComPorts", on([](StateTable &t) { t.press("CMD_ZoekPoorten"); }), {}},
    {Control::ShowColor, "ShowColor", on([](StateTable &t) { t.press("CMD_ShowColor"); }), {"10/"}},
    {Control::Pixel, "Pixel", on([](StateTable &t) { t.pixel(1); }), {"11/0/"}},
    {Control::GetNumPixels, "GetNumPixels", on([](StateTable &t) { t.press("CMD_GetNumPixels"); }),
     {"91/"}},
    {Control::SetNumPixels, "SetNumPixels",
     on([](StateTable &t) {
         t.type("Text_NumPixels", "12");
         t.press("CMD_SetNumPixels");
     }),
     {"92/12/"}},
    {Control::Brightness, "Brightness", on([](StateTable &t) { t.move("HScroll_Brightness", 200); }),
     {"82/200/"}},
    {Control::Speed, "Speed", on([](StateTable &t) { t.move("HScroll_Wait", 100); }), {"80/400/"}},
    {Control::Effect, "Effect", on([](StateTable &t) { t.press("CMD_Bottom_Top_6"); }), {"6/"}},
    {Control::AllAnimations, "AllAnimations", on([](StateTable &t) { t.press("CMD_All_Animations"); }),
     kAllNine},
    // Enabled only while a run shows its cycle; its handler is called as the button would.
    {Control::Break, "Break", on([](StateTable &t) { t.w().CMD_Break_Click(); }), {}},
    {Control::ResetLeds, "ResetLeds", on([](StateTable &t) { t.press("CMD_Reset_Leds"); }), {"50/"}},
    {Control::CheckTimer, "CheckTimer", on([](StateTable &t) { t.w().Timer_CheckInterface_Timer(); }),
     {"82/150/"}},
};
static_assert(std::size(kControls) == kControlTable.size());

QString statusText(LinkState state)
{
    switch (shownStatus(state)) {
    case StatusCode::NotConnected: return QStringLiteral("Not connected");
    case StatusCode::Ready: return QStringLiteral("Ready");
    case StatusCode::Busy: return QStringLiteral("Busy");
    }
    return {};
}

TEST_P(StateTable, EveryControlInEveryState)
{
    const auto [row, state] = GetParam();
    const ControlCase &c = kControls[row];
    ASSERT_EQ(static_cast<std::size_t>(c.control), row) << "the cases follow the table's rows";
    const Response response = respond(c.control, state);
    SCOPED_TRACE(std::string(c.name) + " while " + linkStateName(state) + ": "
                 + responseName(response));

    if (state == LinkState::Closed) {
        board = &addBoard(7);
        open();
        markFrames();
    } else {
        connectBoard();
    }
    std::optional<ArduinoNano::Hold> hold;
    if (state != LinkState::Closed && state != LinkState::Ready)
        hold.emplace(window->link(), state);
    ASSERT_EQ(window->link().state(), state);
    EXPECT_EQ(status(), statusText(state)) << "the strip shows the state";
    const bool litBefore = lit(1);
    boxes.clear();

    c.act(*this);
    const Frames during = newFrames();
    hold.reset();
    settle();
    const Frames all = newFrames();
    const Frames after(all.begin() + std::ptrdiff_t(during.size()), all.end());

    LinkState end = state == LinkState::Closed ? LinkState::Closed : LinkState::Ready;
    switch (response) {
    case Response::Nothing:
    case Response::Refused:
        EXPECT_EQ(during, Frames{});
        EXPECT_EQ(after, Frames{});
        EXPECT_EQ(lit(1), litBefore);
        break;
    case Response::Toggles:
        EXPECT_EQ(all, Frames{});
        EXPECT_NE(lit(1), litBefore) << "without a port the button only shows the click";
        break;
    case Response::Now:
    case Response::Nested:
        EXPECT_EQ(during, c.frames);
        EXPECT_EQ(after, Frames{});
        if (c.control == Control::ConnectButton)
            end = LinkState::Ready;
        break;
    case Response::Later:
        EXPECT_EQ(during, Frames{}) << "nothing while the board is busy";
        EXPECT_EQ(after, c.frames) << "once, when it is free";
        break;
    case Response::Closes:
        EXPECT_EQ(all, Frames{});
        end = LinkState::Closed;
        EXPECT_EQ(control<QPushButton>("CMD_Verbind")->property("tag").toString(), "Connect");
        EXPECT_EQ(text("Label_Status_Connected"), "Not connected");
        break;
    }
    if (c.control == Control::Pixel && state != LinkState::Closed) {
        // At rest the button shows what the board has.
        EXPECT_EQ(lit(1), !all.empty() && all.back() == "11/0/");
    }
    if (c.control == Control::FindComPorts && response == Response::Refused) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Please first click Disconnect!");
    } else if (c.control != Control::FindComPorts) {
        EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    }
    if (c.control == Control::Break) {
        EXPECT_EQ(window->link().breakRequested(), response == Response::Now);
    }
    EXPECT_EQ(window->link().state(), end);
    EXPECT_EQ(status(), statusText(end));
    EXPECT_EQ(window->deferredClicks(), 0);
    EXPECT_EQ(port.staleHandleUses(), 0);
}

constexpr LinkState kStates[] = {LinkState::Closed, LinkState::Identifying, LinkState::Ready,
                                 LinkState::Exchanging, LinkState::Playing};

INSTANTIATE_TEST_SUITE_P(
    Cells, StateTable,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kControls)),
                       ::testing::ValuesIn(kStates)),
    [](const auto &info) {
        return std::string(kControls[std::get<0>(info.param)].name) + "_"
               + linkStateName(std::get<1>(info.param));
    });

// The rule beside the table: a press during the control's own wait is dropped, so a held key
// cannot nest Get NumPixels in itself; a click on another control then is handled once, after.
TEST_F(StateTable, AHeldKeyDoesNotNestItsOwnWait)
{
    connectBoard();
    for (int i = 1; i <= 30; ++i)
        clock.at(clock.now() + 0.03 * i, [this] { click("CMD_GetNumPixels"); });
    clock.at(clock.now() + 0.5, [this] { click("CMD_Reset_Leds"); });
    clock.at(clock.now() + 0.6, [this] { click("CMD_Reset_Leds"); });

    click("CMD_GetNumPixels");
    settle();

    EXPECT_EQ(newFrames(), (Frames{"91/", "50/"}));
    EXPECT_EQ(status(), "Ready");
    EXPECT_EQ(window->deferredClicks(), 0);
}

// A second click on a pixel put off takes the first back: the board gets nothing and the button
// stays as the board has it.
TEST_F(StateTable, ASecondClickOnAPixelPutOffTakesItBack)
{
    connectBoard();
    {
        ArduinoNano::Hold busy(window->link(), LinkState::Playing);
        clickPixel(2);
        clickPixel(2);
        clickPixel(3);
    }
    settle();
    EXPECT_EQ(newFrames(), Frames{"11/2/"});
    EXPECT_FALSE(lit(2));
    EXPECT_TRUE(lit(3));
}

// Clicks put off for a connection are for nobody once it has closed.
TEST_F(StateTable, ClicksPutOffAreForgottenWithTheirConnection)
{
    connectBoard();
    {
        ArduinoNano::Hold busy(window->link(), LinkState::Exchanging);
        clickPixel(2);
        click("CMD_Reset_Leds");
        EXPECT_EQ(window->deferredClicks(), 2);
        click("CMD_Verbind");  // Disconnect
    }
    click("CMD_Verbind");  // Connect again
    window->Timer_CheckInterface_Timer();
    markFrames();
    settle();
    EXPECT_EQ(newFrames(), Frames{});
    EXPECT_FALSE(lit(2));
    EXPECT_EQ(window->deferredClicks(), 0);
}

}  // namespace
}  // namespace stripmixer::test

namespace stripmixer::test {
namespace {

// The README's table says what link_state.h says.
TEST(StateTableInTheReadme, MatchesTheHeader)
{
    QFile file(QStringLiteral(STRIPMIXER_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QChar(u'\n'));
    const auto word = [](const QString &cell) -> std::optional<Response> {
        const QString c = cell.trimmed();
        if (c.startsWith("now, inside the"))
            return Response::Nested;
        if (c == "later")
            return Response::Later;
        if (c.startsWith("refused"))
            return Response::Refused;
        if (c == "nothing" || c == "value shown")
            return Response::Nothing;
        if (c == "toggles on screen")
            return Response::Toggles;
        if (c == "disconnects")
            return Response::Closes;
        if (c == "now" || c == "connects" || c == "scans" || c.startsWith("stops the run"))
            return Response::Now;
        return std::nullopt;
    };
    const std::map<QString, Control> rows = {
        {"Connect / Disconnect", Control::ConnectButton},
        {"Find Com Ports", Control::FindComPorts},
        {"Show color on led strip", Control::ShowColor},
        {"a pixel button", Control::Pixel},
        {"Get / Set NumPixels", Control::GetNumPixels},
        {"brightness, speed", Control::Brightness},
        {"an effect button", Control::Effect},
        {"All Animations", Control::AllAnimations},
        {"Break", Control::Break},
        {"Reset Leds", Control::ResetLeds},
        {"the brightness tick after Connect", Control::CheckTimer},
    };
    std::set<QString> seen;
    for (const QString &line : lines) {
        QStringList cells = line.split(QChar(u'|'));
        if (cells.size() != 8 || !rows.count(cells[1].trimmed()))
            continue;
        const QString name = cells[1].trimmed();
        seen.insert(name);
        std::vector<Control> controls{rows.at(name)};
        if (name == "Get / Set NumPixels")
            controls.push_back(Control::SetNumPixels);
        if (name == "brightness, speed")
            controls.push_back(Control::Speed);
        for (const Control control : controls) {
            for (std::size_t s = 0; s < kLinkStates; ++s) {
                const auto said = word(cells[int(s) + 2]);
                ASSERT_TRUE(said.has_value()) << name.toStdString() << ": " << cells[int(s) + 2].toStdString();
                EXPECT_EQ(responseName(*said), responseName(respond(control, LinkState(s))))
                    << name.toStdString() << " while " << linkStateName(LinkState(s));
            }
        }
    }
    EXPECT_EQ(seen.size(), rows.size()) << "a row of the table is missing from the README";
}

}  // namespace
}  // namespace stripmixer::test
