#pragma once

// The one state of the link and what every control does in each. The link alone changes the
// state; the status strip shows it; the window's handlers ask respond() before they act.
//
//   Closed       no port open
//   Identifying  Connect's handshake, or the board asked who it is again after a lost step or
//                an unanswered frame, until it has the window's state again
//   Ready        a port open and nothing awaited
//   Exchanging   a frame sent and its answer awaited (a control's whole sequence of frames)
//   Playing      an effect run: the board plays and the window polls for its "RE"
//
// Transitions, all made by the link:
//   Closed      --Connect-------------------------> Identifying
//   Identifying --"AC" and the window's state sent-> Ready
//   Identifying --no "AC", an unanswered step------> Closed (one message)
//   Ready       --a control sends-----------------> Exchanging --answer---------------> Ready
//   Exchanging  --no answer in its wait + margin--> Identifying (one message naming the frame)
//   Ready       --an effect or All Animations-----> Playing --"RE" of the last step---> Ready
//   Playing     --a lost step--------------------> Identifying
//   any         --Disconnect, the device gone-----> Closed
// A run lets the port-gated exchanges nest inside it (Show color, Get/Set NumPixels); then the
// strongest state held counts: Identifying, then Playing, then Exchanging. All Animations, a run
// of its own, follows the run, as an effect button's click does.

#include "link_host.h"

#include <array>
#include <cstddef>

namespace stripmixer {

enum class LinkState { Closed, Identifying, Ready, Exchanging, Playing };
inline constexpr std::size_t kLinkStates = 5;

inline constexpr const char *linkStateName(LinkState s)
{
    switch (s) {
    case LinkState::Closed: return "Closed";
    case LinkState::Identifying: return "Identifying";
    case LinkState::Ready: return "Ready";
    case LinkState::Exchanging: return "Exchanging";
    case LinkState::Playing: return "Playing";
    }
    return "?";
}

// What the status strip shows for a state.
inline constexpr StatusCode shownStatus(LinkState s)
{
    switch (s) {
    case LinkState::Closed: return StatusCode::NotConnected;
    case LinkState::Ready: return StatusCode::Ready;
    default: return StatusCode::Busy;
    }
}

// The controls that talk to the board or to the port.
enum class Control {
    ConnectButton,  // "Connect" while Closed, "Disconnect" otherwise
    FindComPorts,
    ShowColor,
    Pixel,
    GetNumPixels,
    SetNumPixels,
    Brightness,
    Speed,
    Effect,  // each effect button
    AllAnimations,
    Break,
    ResetLeds,
    CheckTimer,  // the one-shot tick after Connect that sends the brightness
};
inline constexpr std::size_t kControls = 13;

enum class Response {
    Nothing,  // no port: nothing is sent and nothing changes
    Toggles,  // no port: a pixel button only toggles on screen
    Now,      // carried out now
    Nested,   // carried out now, inside the run that waits (the design's port-gated senders)
    Later,    // carried out once when the link is Ready again on the same connection: clicks on
              // the same control meanwhile count once, a second click on a pixel cancels it, and
              // a level moved goes out as it stands then
    Refused,  // nothing sent, nothing changes (the design's "Ready" gate during a run)
    Closes,   // the port is let go at once: Disconnect is honoured in every state
};

inline constexpr const char *responseName(Response r)
{
    switch (r) {
    case Response::Nothing: return "Nothing";
    case Response::Toggles: return "Toggles";
    case Response::Now: return "Now";
    case Response::Nested: return "Nested";
    case Response::Later: return "Later";
    case Response::Refused: return "Refused";
    case Response::Closes: return "Closes";
    }
    return "?";
}

// Columns: Closed, Identifying, Ready, Exchanging, Playing.
//
// Besides the table: a control whose own wait is going on drops a press (a held key cannot
// nest Get NumPixels inside itself), and Set NumPixels refuses a length that is no number with
// its message in every state, before it looks at the port.
struct ControlRow {
    Control control;
    std::array<Response, kLinkStates> in;
};

inline constexpr std::array<ControlRow, kControls> makeControlTable()
{
    using enum Response;
    return {{
        //                     Closed   Identifying Ready Exchanging Playing
        {Control::ConnectButton, {{Now,     Closes,   Closes, Closes,  Closes}}},
        {Control::FindComPorts,  {{Now,     Refused,  Refused, Refused, Refused}}},
        {Control::ShowColor,     {{Nothing, Later,    Now,    Later,   Nested}}},
        {Control::Pixel,         {{Toggles, Later,    Now,    Later,   Later}}},
        {Control::GetNumPixels,  {{Nothing, Later,    Now,    Later,   Nested}}},
        {Control::SetNumPixels,  {{Nothing, Later,    Now,    Later,   Nested}}},
        {Control::Brightness,    {{Nothing, Later,    Now,    Later,   Later}}},
        {Control::Speed,         {{Nothing, Later,    Now,    Later,   Later}}},
        {Control::Effect,        {{Nothing, Later,    Now,    Later,   Refused}}},
        {Control::AllAnimations, {{Nothing, Later,    Now,    Later,   Later}}},
        {Control::Break,         {{Nothing, Nothing,  Nothing, Nothing, Now}}},
        {Control::ResetLeds,     {{Nothing, Later,    Now,    Later,   Refused}}},
        {Control::CheckTimer,    {{Nothing, Later,    Now,    Nested,  Nested}}},
    }};
}
inline constexpr std::array<ControlRow, kControls> kControlTable = makeControlTable();

inline constexpr bool tableInOrder()
{
    for (std::size_t i = 0; i < kControls; ++i) {
        if (static_cast<std::size_t>(kControlTable[i].control) != i)
            return false;
    }
    return true;
}
static_assert(tableInOrder(), "one row per control, in the order of Control");

inline constexpr Response respond(Control control, LinkState state)
{
    return kControlTable[static_cast<std::size_t>(control)].in[static_cast<std::size_t>(state)];
}

}  // namespace stripmixer
