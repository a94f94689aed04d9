#include "port_watch.h"

#include "com_ports.h"

#include <QDateTime>
#include <QFileInfo>

namespace stripmixer {

PortWatch::PortWatch(QObject *parent) : QObject(parent), m_settle(new QTimer(this))
{
    m_settle->setObjectName(QStringLiteral("portWatchTimer"));
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_settle, &QTimer::timeout, this, &PortWatch::settled);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &PortWatch::folderChanged);
#ifdef Q_OS_WIN
    watchDeviceMap();
#endif
}

void PortWatch::watch(const QStringList &folders)
{
    m_folders = folders;
    for (const QString &folder : folders)
        if (QFileInfo(folder).isDir() && !m_watcher.directories().contains(folder))
            m_watcher.addPath(folder);
}

void PortWatch::folderChanged()
{
    // A folder removed and made again drops out of the watcher: take it up again.
    watch(m_folders);
    m_settle->start();
}

#ifndef Q_OS_WIN
std::map<int, QByteArray> PortWatch::fingerprints()
{
    std::map<int, QByteArray> prints;
    for (int number = kFirstComNumber; number <= kLastComNumber; ++number) {
        const std::string path = comDevicePath(number);
        if (path.empty())
            continue;
        // Follows a COM folder's link to the device; a dangling link is no port.
        const QFileInfo device(QString::fromStdString(path));
        if (!device.exists())
            continue;
        // A replugged device is a new node, and a change of owner or ACL changes its ctime.
        prints[number] = device.canonicalFilePath().toUtf8() + ' '
                         + QByteArray::number(device.metadataChangeTime().toMSecsSinceEpoch()) + ' '
                         + (device.isReadable() ? 'r' : '-') + (device.isWritable() ? 'w' : '-');
    }
    return prints;
}
#endif

}  // namespace stripmixer
