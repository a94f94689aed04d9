// The plug on Windows: Windows' own list of serial ports changes as a device arrives or leaves,
// and the registry sets an event at each change. So a plug-in or unplug wakes the watch at once,
// without polling, and the same look as on Linux follows.

#include "port_watch.h"

#include "com_port_map_win32.h"

#include <QWinEventNotifier>

#include <memory>

namespace stripmixer {

namespace {

class DeviceMapWatch : public QObject {
public:
    DeviceMapWatch(QObject *parent, QTimer *settle) : QObject(parent)
    {
        if (!m_notice.isValid())
            return;
        auto *notifier = new QWinEventNotifier(m_notice.event(), this);
        connect(notifier, &QWinEventNotifier::activated, this, [this, notifier, settle] {
            // Ask for the next change before looking, so that none falls between.
            if (!m_notice.arm())
                notifier->setEnabled(false);
            settle->start();
        });
    }

    bool isWatching() const { return m_notice.isValid(); }

private:
    ComPortMapNotice m_notice;
};

}  // namespace

void PortWatch::watchDeviceMap()
{
    auto watch = std::make_unique<DeviceMapWatch>(this, m_settle);
    if (watch->isWatching())
        m_deviceMap = watch.release();
}

std::map<int, QByteArray> PortWatch::fingerprints()
{
    // The driver's name for each port's device: a number another adapter takes over shows as
    // changed.
    std::map<int, QByteArray> prints;
    for (const auto &[number, device] : announcedComPorts())
        prints[number] = QByteArray::fromStdString(device);
    return prints;
}

}  // namespace stripmixer
