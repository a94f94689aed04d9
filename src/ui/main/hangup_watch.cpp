#include "hangup_watch.h"

#include "arduino_nano.h"

namespace stripmixer {

HangUpWatch::HangUpWatch(ArduinoNano &link, QObject *parent)
    : QObject(parent), m_link(link)
{
    m_timer.setObjectName(QStringLiteral("hangUpWatchTimer"));
    m_timer.setInterval(kIntervalMs);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &HangUpWatch::check);
}

void HangUpWatch::watch()
{
    if (m_link.isConnected())
        m_timer.start();
}

void HangUpWatch::check()
{
    // The link closes a lost port before its message box runs other events, so a tick nested in
    // that box (or in any other wait) finds no port and just stops.
    if (!m_link.watchDevice())
        m_timer.stop();
}

}  // namespace stripmixer
