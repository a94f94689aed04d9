// stripmixer-board: the StripMixer_Effects_01 board, simulated on a pseudo-terminal.

#include "board_server.h"
#include "strip_view.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace stripmixer;

namespace {

// A self-pipe. The signal handler writes to end 1, the event loop watches end 0, and both stay -1
// until pipe2 succeeds in main.
int g_signalPipe[2] = {-1, -1};

// Only write() is called here, so the handler stays async-signal-safe. The byte's value is not
// read back; it only wakes the notifier.
void onSignal(int signal)
{
    const char byte = static_cast<char>(signal);
    // A failed write is ignored. The pipe is non-blocking, so a full pipe cannot hang the handler,
    // and a full pipe already wakes the reader.
    const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    (void)ignored;
}

// This is shown as the application description in --help output, so it must describe the options
// the parser below declares.
const char *kDescription = R"(Plays the StripMixer_Effects_01 board on a pseudo-terminal, so StripMixer can be tried
without hardware. The terminal is named as Com N by the link DIR/comN; start StripMixer with
STRIPMIXER_COM_DIR=DIR and it lists "Com N".

What the board answers (every answer ends with CR LF):
  90/             its signature: AC (or what --signature says; nothing with --silent)
  91/  92/n/      NP and the strip length (92 sets 1 ... 99 from the integer part of n)
  10/  11/p/      show the colour on the whole strip / on LED p, then OK
  20/r/ 21/g/ 22/b/   set the colour's red, green, blue (0 ... 255), then OK
  80/d/           effect delay (0 ... 9999), then OK
  82/b/           brightness (0 ... 255), no answer (OK with --answer-brightness)
  50/             all LEDs off, then RE
  0/ ... 8/ 12/ 13/   play an effect, then RE when it has ended (seconds, following the delay
                  and the strip length; --time-scale shortens it)
  anything else   ER (an unknown code, a value out of range, a pixel past the strip)
Frames sent during an effect wait until it has ended, as on the real board; like its receive
buffer, the board loses what comes beyond 63 bytes meanwhile. Bytes reach it at the wire's pace
of 115200 baud. Like a Nano, it restarts when a client first opens its port (DTR rises): what
the last client left (half frames, an effect, unread answers) is gone, and bytes written before
the restart are lost; the transcript marks each restart with a line "# restart". A client that
opens the port while another holds it open restarts nothing, and the transcript says so.

Faults of real hardware, for trying StripMixer against them:
  --latency-ms 16             every answer is held back 16 ms, as a USB adapter's latency
                              timer does
  --piece-bytes 1 --piece-gap-ms 4
                              answers are handed over a byte at a time, 4 ms apart (torn
                              answers; with --piece-bytes 2, "RE\r\n" comes as "RE", "\r\n")
  --corrupt-every 50          every 50th answer byte has its lowest bit flipped
  --brown-out 3 --brown-out-after 1.5
                              every third effect frame, 1.5 s after it came, the board restarts
                              if an effect is playing, as a Nano on a weak supply does: the
                              effect's "RE" never comes and its colour, speed and brightness
                              are back to the start-up values; the transcript says "# brown-out"
  --lock-up-at 12             the board locks up on the 12th frame after it started, as a
                              sketch that hangs while its USB adapter stays plugged in: it
                              carries out and answers nothing more and its strip stays as it
                              is, until a program's open restarts it (once; then it runs on);
                              the transcript says "# locked up" and marks what came after as
                              unheard

Example:
  stripmixer-board --view --com-dir /tmp/coms --com 7 &
  STRIPMIXER_COM_DIR=/tmp/coms build/src/app/stripmixer

It ends on Ctrl+C or SIGTERM (or when its window is closed) and removes its link.)";

// Looks at the raw arguments for the exact token "--view", skipping argv[0]. It is asked again
// after parsing, before the application object exists.
bool wantsView(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--view")
            return true;
    return false;
}

// Prints the message with the program's prefix and gives exit status 2, so that main can return
// fail(...) directly. Help exits with 0 instead.
int fail(const QString &message)
{
    std::fprintf(stderr, "stripmixer-board: %s\n", qPrintable(message));
    return 2;
}

}  // namespace

// Parsing runs before any QCoreApplication exists, because the kind of application depends on
// --view and on the display. For that reason argv is converted into a QStringList by hand rather
// than taken from the application.
int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    // Help is declared as an ordinary option and handled after parsing, where the placeholder for
    // the program's name is replaced.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help."));
    const QCommandLineOption comDirOption(
        QStringLiteral("com-dir"),
        QStringLiteral("The folder for the link comN (created if missing). Default: $STRIPMIXER_COM_DIR."),
        QStringLiteral("DIR"));
    // The default "7" still goes through the 1 to 255 check below.
    const QCommandLineOption comOption(QStringLiteral("com"),
                                       QStringLiteral("The Com number, 1 ... 255. Default: 7."),
                                       QStringLiteral("N"), QStringLiteral("7"));
    const QCommandLineOption signatureOption(
        QStringLiteral("signature"),
        QStringLiteral("The answer to 90/: AC (default), or ET, TM1638, AT, AL for another sketch."),
        QStringLiteral("XX"), QStringLiteral("AC"));
    const QCommandLineOption silentOption(QStringLiteral("silent"),
                                          QStringLiteral("Give no answer to 90/ (no sketch loaded)."));
    const QCommandLineOption pixelsOption(QStringLiteral("num-pixels"),
                                          QStringLiteral("The strip length at start, 1 ... 99. Default: 16."),
                                          QStringLiteral("N"), QStringLiteral("16"));
    const QCommandLineOption scaleOption(
        QStringLiteral("time-scale"),
        QStringLiteral("Multiplies the length of every effect (0.1: ten times faster). Default: 1."),
        QStringLiteral("F"), QStringLiteral("1"));
    const QCommandLineOption brightnessOption(QStringLiteral("answer-brightness"),
                                              QStringLiteral("Answer 82/ with OK, which the real board does not."));
    const QCommandLineOption transcriptOption(
        QStringLiteral("transcript"),
        QStringLiteral("Write every frame and answer to FILE as they happen, one line each: seconds since "
                       "the start, -> (from the program) or <- (from the board), the text. An answer is written "
                       "when its last byte goes onto the line, as it went."),
        QStringLiteral("FILE"));
    const QCommandLineOption viewOption(QStringLiteral("view"),
                                        QStringLiteral("Show a window that draws the strip."));
    const QCommandLineOption latencyOption(QStringLiteral("latency-ms"),
                                           QStringLiteral("Hold every answer back MS milliseconds. Default: 0."),
                                           QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption pieceBytesOption(
        QStringLiteral("piece-bytes"),
        QStringLiteral("Hand answers over N bytes at a time. Default: 0 (whole)."), QStringLiteral("N"),
        QStringLiteral("0"));
    const QCommandLineOption pieceGapOption(QStringLiteral("piece-gap-ms"),
                                            QStringLiteral("Milliseconds between two pieces of an answer. Default: 0."),
                                            QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption corruptOption(QStringLiteral("corrupt-every"),
                                           QStringLiteral("Flip the lowest bit of every Nth answer byte. Default: 0 (none)."),
                                           QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption brownOutOption(
        QStringLiteral("brown-out"),
        QStringLiteral("Every Nth effect frame restarts the board while the effect plays. Default: 0 (never)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption brownOutAfterOption(
        QStringLiteral("brown-out-after"),
        QStringLiteral("Seconds after that frame came. Default: 1."), QStringLiteral("S"),
        QStringLiteral("1"));
    const QCommandLineOption lockUpOption(
        QStringLiteral("lock-up-at"),
        QStringLiteral("The board locks up on the Nth frame after it started, until an open restarts it. Default: 0 (never)."),
        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOptions({helpOption, comDirOption, comOption, signatureOption, silentOption,
                       pixelsOption, scaleOption, brightnessOption, transcriptOption, viewOption,
                       latencyOption, pieceBytesOption, pieceGapOption, corruptOption,
                       brownOutOption, brownOutAfterOption, lockUpOption});

    // Unknown options and missing values end here with status 2.
    if (!parser.parse(arguments))
        return fail(parser.errorText() + QStringLiteral(" (see --help)"));
    if (parser.isSet(helpOption)) {
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QStringLiteral("stripmixer-board"));
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    // No positional arguments are taken; the first one found is named in the error.
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1' (see --help)").arg(parser.positionalArguments().first()));

    BoardOptions options;
    bool ok = false;
    // toInt sets ok to false for text that is not a whole number, so "7a" fails just like "0" or
    // "256".
    const int com = parser.value(comOption).toInt(&ok);
    if (!ok || com < 1 || com > 255)
        return fail(QStringLiteral("--com takes a number from 1 to 255"));
    options.numPixels = parser.value(pixelsOption).toInt(&ok);
    if (!ok || options.numPixels < 1 || options.numPixels > BoardModel::kMaxPixels)
        return fail(QStringLiteral("--num-pixels takes a number from 1 to 99"));
    options.timeScale = parser.value(scaleOption).toDouble(&ok);
    // Writing !(x >= 0) rejects NaN as well as negative values; a 0 scale is accepted.
    if (!ok || !(options.timeScale >= 0) || options.timeScale > 1000)
        return fail(QStringLiteral("--time-scale takes a number from 0 to 1000"));
    const QString signature = parser.value(signatureOption);
    // Allows 1 to 16 characters from 0x21 to 0x7e, so spaces and control characters are refused;
    // "TM1638" passes.
    if (signature.isEmpty() || signature.size() > 16)
        return fail(QStringLiteral("--signature takes 1 to 16 characters"));
    for (QChar c : signature)
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return fail(QStringLiteral("--signature takes printable ASCII characters only"));
    options.signature = signature.toStdString();
    // --silent is stored separately from the signature, so the signature's check still runs when
    // it is set.
    options.silent = parser.isSet(silentOption);
    options.answerBrightness = parser.isSet(brightnessOption);
    LineFaults faults;
    const double latencyMs = parser.value(latencyOption).toDouble(&ok);
    if (!ok || !(latencyMs >= 0) || latencyMs > 10000)
        return fail(QStringLiteral("--latency-ms takes a number from 0 to 10000"));
    // Faults are kept in seconds: --latency-ms 16 becomes 0.016.
    faults.latency = latencyMs / 1000;
    const int pieceBytes = parser.value(pieceBytesOption).toInt(&ok);
    if (!ok || pieceBytes < 0 || pieceBytes > 1000)
        return fail(QStringLiteral("--piece-bytes takes a number from 0 to 1000"));
    // pieceBytes has been checked non-negative before it becomes a size_t; 0 means whole answers.
    faults.pieceBytes = static_cast<std::size_t>(pieceBytes);
    const double gapMs = parser.value(pieceGapOption).toDouble(&ok);
    if (!ok || !(gapMs >= 0) || gapMs > 10000)
        return fail(QStringLiteral("--piece-gap-ms takes a number from 0 to 10000"));
    faults.pieceGap = gapMs / 1000;
    // 0 means no corruption; there is no upper limit.
    faults.corruptEvery = parser.value(corruptOption).toInt(&ok);
    if (!ok || faults.corruptEvery < 0)
        return fail(QStringLiteral("--corrupt-every takes a whole number from 0 on"));
    faults.brownOutEvery = parser.value(brownOutOption).toInt(&ok);
    if (!ok || faults.brownOutEvery < 0)
        return fail(QStringLiteral("--brown-out takes a whole number from 0 on"));
    // Already in seconds, so no conversion is needed; 0 to 3600 is accepted.
    faults.brownOutAfter = parser.value(brownOutAfterOption).toDouble(&ok);
    if (!ok || !(faults.brownOutAfter >= 0) || faults.brownOutAfter > 3600)
        return fail(QStringLiteral("--brown-out-after takes seconds from 0 to 3600"));
    faults.lockUpAt = parser.value(lockUpOption).toInt(&ok);
    if (!ok || faults.lockUpAt < 0)
        return fail(QStringLiteral("--lock-up-at takes a whole number from 0 on"));
    // The option wins over STRIPMIXER_COM_DIR. Without either, the link has nowhere to go and the
    // program stops.
    QString comDir = parser.value(comDirOption);
    if (comDir.isEmpty())
        comDir = qEnvironmentVariable("STRIPMIXER_COM_DIR");
    if (comDir.isEmpty())
        return fail(QStringLiteral("say where to put the link: --com-dir DIR (see --help)"));

    // A window is dropped, not refused, when no display variable is set. A set QT_QPA_PLATFORM
    // counts as a display, so a platform chosen by hand still gets a window.
    bool view = wantsView(argc, argv);
    if (view && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Serving the board matters more than drawing it.
        std::fprintf(stderr, "stripmixer-board: no display, so no strip window\n");
        view = false;
    }
    // Both kinds are held through the base class, so the single exec() below serves either.
    // QApplication is made only when a window will be shown.
    std::unique_ptr<QCoreApplication> app;
    if (view)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("stripmixer-board"));

    // Signals end the event loop through a pipe, so the link is removed on the way out.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(QStringLiteral("cannot create a pipe"));
    // SA_RESTART makes system calls that a signal interrupts resume, rather than fail with EINTR.
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // SIGHUP is handled like Ctrl+C and SIGTERM: each one ends the loop instead of killing the
    // process.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // Signals are turned into an ordinary event here, outside the handler, where quitting the
    // event loop is allowed.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, app.get(), [] {
        char byte;
        // Empties the pipe so that several signals lead to a single quit, and so that the notifier
        // does not fire again for bytes already seen.
        while (::read(g_signalPipe[0], &byte, 1) > 0) {
        }
        // exec() returns after this, so the window and server cleanup at the end of main still
        // runs.
        QCoreApplication::quit();
    });

    // The server is made only after the pipe is ready, so a signal during start-up still ends the
    // loop in order. start() reports failure through error.
    BoardServer server(options, faults);
    std::string error;
    if (!server.start(comDir.toStdString(), com, error))
        return fail(QString::fromStdString(error));
    // The transcript is opened only once the port is up; failing to open it still ends the program
    // with status 2.
    if (parser.isSet(transcriptOption)
        && !server.openTranscript(parser.value(transcriptOption).toStdString(), error))
        return fail(QString::fromStdString(error));
    // Flushed at once, so a script reading stdout through a pipe, where output is fully buffered,
    // sees the device and link paths right away.
    std::printf("stripmixer-board: Com %d is %s (%s)\n", com, server.devicePath().c_str(),
                server.linkPath().c_str());
    std::fflush(stdout);

    std::unique_ptr<StripView> window;
    if (view) {
        // The window draws server.model() and is titled with the Com number, the device path and
        // the link path.
        window = std::make_unique<StripView>(
            server.model(), QStringLiteral("Com %1  ·  %2  ·  %3")
                                .arg(com)
                                .arg(QString::fromStdString(server.devicePath()),
                                     QString::fromStdString(server.linkPath())));
        // qOverload<> picks the no-argument QWidget::update, so each changed signal repaints the
        // whole window.
        QObject::connect(&server, &BoardServer::changed, window.get(), qOverload<>(&QWidget::update));
        // Animation is switched on only when a window shows the strip.
        server.setAnimated(true);
        window->show();
    }

    const int result = app->exec();
    // The window, built on server.model(), is destroyed before the server is stopped.
    window.reset();
    server.stop();
    // The event loop's result is the exit status; a quit from a signal gives 0.
    return result;
}
