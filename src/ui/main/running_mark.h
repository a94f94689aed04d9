#pragma once

// Windows: a named mutex held while StripMixer runs, so that its installer and uninstaller can
// tell and ask for it to be closed before they replace or remove its files.

namespace stripmixer {

inline constexpr wchar_t kRunningMarkName[] = L"Global\\StripMixer.Running";

// Takes the mark for the rest of the process; the system lets go of it when the process ends.
void holdRunningMark();

}  // namespace stripmixer
