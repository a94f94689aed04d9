#pragma once

// The hang-up watch: while a port is open, looks a few times a second whether its device is
// still there, so a board unplugged while the window is idle is noticed without a click.

#include <QObject>
#include <QTimer>

namespace stripmixer {

class ArduinoNano;

class HangUpWatch : public QObject {
    Q_OBJECT
public:
    // Often enough to notice within a second, rarely enough to cost nothing.
    static constexpr int kIntervalMs = 250;

    HangUpWatch(ArduinoNano &link, QObject *parent = nullptr);

    // Watches the port the link holds now; stops by itself once no port is open.
    void watch();
    // The port is let go on purpose: no more looks until the next watch().
    void stop() { m_timer.stop(); }
    bool isWatching() const { return m_timer.isActive(); }

    // One look at the device: what every tick does.
    void check();

private:
    ArduinoNano &m_link;
    QTimer m_timer;
};

}  // namespace stripmixer
