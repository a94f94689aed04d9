// StripMixer: the command line, then the real serial port, the real clock and the main window.

#include "qt_clock.h"
#include "strip_mixer.h"
#include "stripmixer_version.h"
#include "upload_command.h"

#ifdef _WIN32
#include "serial_port_win32.h"
#else
#include "serial_port_posix.h"
#endif

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// What the program's end tells a script.
enum ExitStatus { kSuccess = 0, kFailed = 1, kUsage = 2 };

#ifdef Q_OS_WIN
// A windowed program has no console of its own: what it says goes to the console it was started
// from, unless that output was sent to a file or a pipe.
void useParentConsole()
{
    const bool outGiven = ::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN;
    const bool errorsGiven = ::GetFileType(::GetStdHandle(STD_ERROR_HANDLE)) != FILE_TYPE_UNKNOWN;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!outGiven)
        std::freopen("CONOUT$", "w", stdout);
    if (!errorsGiven)
        std::freopen("CONOUT$", "w", stderr);
}
#else
void useParentConsole() {}
#endif

void print(std::FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

QString versionText()
{
    return QStringLiteral("%1.%2.%3")
        .arg(stripmixer::kVersionMajor)
        .arg(stripmixer::kVersionMinor)
        .arg(stripmixer::kVersionRevision);
}

QString description()
{
#ifdef Q_OS_WIN
    const QString example = QStringLiteral("\"Com 5\" or COM5");
#else
    const QString example = QStringLiteral("\"Com 33\" or a device such as /dev/ttyUSB0");
#endif
    return QStringLiteral(
               "Without options: opens the window that drives an LED strip through an Arduino Nano\n"
               "running StripMixer_Effects_01.\n"
               "\n"
               "--upload-sketch PORT puts StripMixer_Effects_01 on the board on PORT\n"
               "(%1) with avrdude and asks the board who it is.\n"
               "It needs no display; progress goes to standard output, errors to standard error.\n"
               "\n"
               "Exit status:\n"
               "  0  the window was closed, or the board answers as StripMixer_Effects_01\n"
               "  1  the upload failed, or the board does not answer after it, or the window\n"
               "     could not open (no display)\n"
               "  2  the command line was not understood")
        .arg(example);
}

// Qt's own options, for the window; they are Qt's business, not unknown ones.
void addQtOptions(QCommandLineParser &parser)
{
    const char *withValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                               "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                               "display", "geometry", "title", "name", "style", "stylesheet",
                               "qmljsdebugger", "dialogs", "fontengine", "visual"};
    const char *flags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    for (const char *name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Set once the window system is up: a fatal message before that means it could not be reached.
bool windowSystemUp = false;
QtMessageHandler qtMessages = nullptr;

void startUpMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg || windowSystemUp) {
        qtMessages(type, context, message);
        return;
    }
    // No display to open the window on (none set, or not accepting yet, as a virtual display
    // that is still starting): say so and fail, rather than die of SIGABRT with a core dump.
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    QString where = QStringLiteral("no display is set");
    if (!display.isEmpty() || !wayland.isEmpty())
        where = QStringLiteral("the display %1 could not be reached").arg(display.isEmpty() ? wayland : display);
    print(stderr, QStringLiteral("stripmixer: the window cannot open: %1. Start StripMixer on a "
                                 "desktop; --upload-sketch needs no display.\n")
                      .arg(where));
    std::_Exit(kFailed);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("StripMixer"));
    QCoreApplication::setApplicationVersion(versionText());

    // Read before any display is needed: --help, --version, the upload and a mistake all work
    // without one.
    QCommandLineParser parser;
    // Qt's options are written "-platform xcb"; ours are long ones with two dashes.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(description());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption upload(QStringLiteral("upload-sketch"),
                                    QStringLiteral("Upload StripMixer_Effects_01 to the board on <port>."),
                                    QStringLiteral("port"));
    parser.addOption(upload);
    addQtOptions(parser);

    const QStringList arguments = argumentList(argc, argv);
    const bool understood = parser.parse(arguments);
    const bool commandLine = !understood || parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))
                             || parser.isSet(version)
                             || parser.isSet(upload) || !parser.positionalArguments().isEmpty();
    if (commandLine) {
        useParentConsole();
        // The usage names the program as it was called; no display for that.
        QCoreApplication app(argc, argv);
        if (!understood || !parser.positionalArguments().isEmpty()) {
            const QString problem = understood
                                        ? QStringLiteral("Unexpected argument: %1")
                                              .arg(parser.positionalArguments().constFirst())
                                        : parser.errorText();
            print(stderr, QStringLiteral("stripmixer: %1\n\n%2").arg(problem, parser.helpText()));
            return kUsage;
        }
        // Qt's own options too: the parser prints them and ends the program.
        if (parser.isSet(QStringLiteral("help-all")))
            parser.process(app);
        if (parser.isSet(help)) {
            print(stdout, parser.helpText());
            return kSuccess;
        }
        if (parser.isSet(version)) {
            print(stdout, QStringLiteral("StripMixer %1\n").arg(versionText()));
            return kSuccess;
        }
        return stripmixer::uploadSketchCommand(parser.value(upload));
    }

    qtMessages = qInstallMessageHandler(startUpMessages);
    QApplication app(argc, argv);
    windowSystemUp = true;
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
