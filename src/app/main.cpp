// StripMixer: the real serial port, the real clock and the main window.

#include "qt_clock.h"
#include "strip_mixer.h"
#include "upload_command.h"

#ifdef _WIN32
#include "serial_port_win32.h"
#else
#include "serial_port_posix.h"
#endif

#include <QApplication>
#include <QCoreApplication>
#include <QStyle>
#include <QStyleFactory>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // The upload from the command line needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--upload-sketch") != 0)
            continue;
        if (i + 1 >= argc) {
            std::fputs("stripmixer --upload-sketch PORT: PORT is \"Com 7\" or a device such as "
                       "/dev/ttyUSB0\n", stderr);
            return 2;
        }
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("StripMixer"));
        return stripmixer::uploadSketchCommand(QString::fromLocal8Bit(argv[i + 1]));
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("StripMixer"));
#ifdef STRIPMIXER_APP_ID
    // Lets the desktop match the window to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(STRIPMIXER_APP_ID));
#endif
    // The design's colours (black text on button face, coloured buttons) need a style that
    // paints palettes as given, and a light palette whatever the desktop's theme.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
        QApplication::setPalette(fusion->standardPalette());
    }
    stripmixer::StripMixer::installFonts();

#ifdef _WIN32
    stripmixer::Win32SerialPort port;
#else
    stripmixer::PosixSerialPort port;
#endif
    stripmixer::QtClock clock;
    stripmixer::StripMixer window(port, clock);
    window.show();
    return app.exec();
}
