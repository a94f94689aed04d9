#pragma once

// Notices serial devices coming and going: watches the device folder (and the COM folder, when
// one is set) and reports once things have settled, so a burst of changes from one plug-in
// gives one report. No polling: the system says when a folder changes. On Windows the system's
// list of serial devices in the registry is watched instead (port_watch_win32.cpp).

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <map>

namespace stripmixer {

class PortWatch : public QObject {
    Q_OBJECT
public:
    // A plug-in makes its tty, then its links and permissions, within a few tenths of a second.
    static constexpr int kSettleMs = 300;

    explicit PortWatch(QObject *parent = nullptr);

    // Watches `folders` (those that exist now).
    void watch(const QStringList &folders);
    // Reports after the settle time, as if a folder had changed.
    void recheckSoon() { m_settle->start(); }

    // What each Com number that has a device leads to now: the device, when its node was made
    // and whether this user may open it. An equal fingerprint means that port cannot have come,
    // gone or changed hands.
    static std::map<int, QByteArray> fingerprints();

signals:
    void settled();

private:
    void folderChanged();
#ifdef Q_OS_WIN
    void watchDeviceMap();
    QObject *m_deviceMap = nullptr;
#endif

    QFileSystemWatcher m_watcher;
    QStringList m_folders;
    QTimer *m_settle = nullptr;
};

}  // namespace stripmixer
