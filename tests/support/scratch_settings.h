#pragma once

// Keeps what the window remembers between runs (the last working port) in a scratch folder of
// this process, away from the user's own configuration.

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "port_memory.h"

namespace stripmixer::test {

inline void useScratchSettings()
{
    static QTemporaryDir folder;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

// Every test starts with nothing remembered.
inline void forgetRememberedPort()
{
    QFile::remove(rememberedPortFile());
}

}  // namespace stripmixer::test
