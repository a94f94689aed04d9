#pragma once

// The last port a board answered on, kept between runs in the user's configuration folder
// ($XDG_CONFIG_HOME/StripMixer/StripMixer.ini on Linux).

#include "port_details.h"

#include <QString>

#include <optional>

namespace stripmixer {

// The port remembered by the last run, or nothing: also when the file is missing, unreadable,
// broken or holds values no port could have.
std::optional<RememberedPort> loadRememberedPort();

// Remembers `port`; false when it could not be written.
bool saveRememberedPort(const RememberedPort &port);

// Where it is kept.
QString rememberedPortFile();

}  // namespace stripmixer
