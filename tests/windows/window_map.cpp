// Where each named control of the main window lies, in the window's own pixels at 96 dpi:
//   window_map > map.json     {"CMD_Verbind": [x, y, width, height], ...}
// The window is laid out by the same code on every system, so the Windows end-to-end test
// clicks the Windows window by the Linux window's map. No port is opened and nothing is kept.

#include "qt_clock.h"
#include "serial_port_posix.h"
#include "strip_mixer.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No ports to look at, and no remembered one read or written.
    QTemporaryDir scratch;
    qputenv("STRIPMIXER_COM_DIR", scratch.path().toLocal8Bit());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, scratch.path());

    QApplication app(argc, argv);
    stripmixer::StripMixer::setMessageBoxHook([](const QString &, stripmixer::MessageIcon, const QString &) {});
    stripmixer::PosixSerialPort port;
    stripmixer::QtClock clock;
    stripmixer::StripMixer window(port, clock);
    window.setEndAction([] {});

    std::printf("{\n  \"window\": [0, 0, %d, %d]", window.width(), window.height());
    for (const QWidget *widget : window.findChildren<QWidget *>()) {
        if (widget->objectName().isEmpty() || widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QPoint at = widget->mapTo(&window, QPoint(0, 0));
        std::printf(",\n  \"%s\": [%d, %d, %d, %d]", qPrintable(widget->objectName()), at.x(), at.y(),
                    widget->width(), widget->height());
    }
    std::printf("\n}\n");
    return 0;
}
