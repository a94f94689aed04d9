// stripmixer --upload-sketch against the simulated Nano with its real bootloader, in real time.

#include "nano_host.h"

#include "serial_port_posix.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace stripmixer;
using namespace stripmixer::test;

namespace {

// exitCode stays -1 when the program ended by a signal or had to be killed. `output` is stdout
// followed by stderr, not interleaved in the order they were printed.
struct CommandRun {
    int exitCode = -1;
    QString output;  // both streams
    QString out;     // standard output
    QString errors;  // standard error
};

// stripmixer with `arguments` as a user runs it from a terminal without a display, bounded well
// beyond what avrdude takes at both rates.
CommandRun runProgram(const QStringList &arguments, QProcessEnvironment environment,
                      const QString &display = {})
{
    // The display variables are removed so that the program sees no display, as from a terminal
    // without one, rather than inheriting the test runner's.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // A non-empty `display` is set with the xcb platform forced, so Qt tries exactly that X
    // display.
    if (!display.isEmpty()) {
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(STRIPMIXER_APP_PATH), arguments);
    CommandRun run;
    // The 150 s bound covers avrdude at both rates. On timeout the process is killed, exitStatus
    // becomes CrashExit, and exitCode is reported as -1.
    if (!process.waitForFinished(150000)) {
        process.kill();
        process.waitForFinished();
    }
    // The two channels are read separately, so tests can tell what went to standard output from
    // what went to standard error.
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    run.output = run.out + run.errors;
    // A crash such as SIGABRT maps to -1, so it can never pass as status 0 or 1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// STRIPMIXER_COM_DIR points the program at the host's COM folder, where "Com 7" resolves to the
// simulated board's link. A null `path` keeps the inherited PATH, while any non-null value
// replaces it.
CommandRun uploadCommand(const NanoHost &nano, const QString &port, const QString &path = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("STRIPMIXER_COM_DIR"), QString::fromStdString(nano.comDir.path()));
    if (!path.isNull())
        environment.insert(QStringLiteral("PATH"), path);
    return runProgram({QStringLiteral("--upload-sketch"), port}, environment);
}

// Optiboot with no application means the flash starts erased. Every progress line, the 115200 rate
// and the board's answer must appear, with standard error left empty.
TEST(UploadCommand, PutsTheSketchOnABareNanoAndTheBoardAnswers)
{
    NanoHost nano;
    ASSERT_TRUE(nano.start(QStringLiteral(STRIPMIXER_OPTIBOOT_HEX)));
    const CommandRun run = uploadCommand(nano, QStringLiteral("Com 7"));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("Writing StripMixer_Effects_01 to Com 7: 100%")))
        << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("Verifying StripMixer_Effects_01 on Com 7")));
    EXPECT_TRUE(run.output.contains(QStringLiteral("written at 115200 baud and verified")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("The board on Com 7 answers as StripMixer_Effects_01.")));
    EXPECT_EQ(run.errors, "");
    // The flash file holds the board's contents only after stop(), so the board is stopped before
    // checking it.
    nano.stop();
    EXPECT_TRUE(holdsSketch(nano.flash(), STRIPMIXER_OPTIBOOT_HEX));
}

TEST(UploadCommand, ReachesTheOldBootloaderAt57600ByItsDevice)
{
    NanoHost nano;
    ASSERT_TRUE(nano.start(QStringLiteral(STRIPMIXER_OLD_BOOTLOADER_HEX)));
    // The device path is given instead of a Com name. The output must show the 115200 try first,
    // then writing at 57600.
    const CommandRun run = uploadCommand(nano, nano.linkPath());
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("Looking for the bootloader on %1 at 115200 baud").arg(nano.linkPath())));
    EXPECT_TRUE(run.output.contains(QStringLiteral("written at 57600 baud and verified"))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("answers as StripMixer_Effects_01")));
    nano.stop();
    EXPECT_TRUE(holdsSketch(nano.flash(), STRIPMIXER_OLD_BOOTLOADER_HEX));
}

TEST(UploadCommand, NamesThePortAndTheRatesWhenNoBootloaderAnswers)
{
    // A Nano programmed without a bootloader: our sketch runs from address 0 at every reset.
    NanoHost nano;
    // "none" plus an application puts the sketch at address 0, so no bootloader ever answers.
    ASSERT_TRUE(nano.start(QStringLiteral("none"), QStringLiteral(STRIPMIXER_FIRMWARE_HEX)));
    const CommandRun run = uploadCommand(nano, QStringLiteral("Com 7"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("No bootloader answered on Com 7 at 115200 or 57600 baud.")))
        << run.output.toStdString();
    // The progress stays on standard output; what went wrong is on standard error alone.
    EXPECT_TRUE(run.out.contains(QStringLiteral("Looking for the bootloader on Com 7")));
    // The failure message must be on standard error only, and the board's answer must appear
    // nowhere.
    EXPECT_FALSE(run.out.contains(QStringLiteral("No bootloader answered")));
    EXPECT_FALSE(run.output.contains(QStringLiteral("answers as")));
}

TEST(UploadCommand, LeavesAPortInUseAloneAndUploadsOnceItIsFree)
{
    NanoHost nano;
    ASSERT_TRUE(nano.start(QStringLiteral(STRIPMIXER_OPTIBOOT_HEX)));
    PosixSerialPort other(nano.comDir.path());
    int error = 0;
    // Holding port 7 open through PosixSerialPort on the same COM folder makes it in use. The
    // first upload must refuse with status 1; after the close, the same command must succeed and
    // the flash must hold the sketch.
    PortHandleType held = other.open(7, error);
    ASSERT_NE(held, kNoPort) << error;
    CommandRun run = uploadCommand(nano, QStringLiteral("Com 7"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains(QStringLiteral("Com 7 is used by another program.")))
        << run.output.toStdString();
    other.close(held);

    run = uploadCommand(nano, QStringLiteral("Com 7"));
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    nano.stop();
    EXPECT_TRUE(holdsSketch(nano.flash(), STRIPMIXER_OPTIBOOT_HEX));
}

TEST(UploadCommand, SaysWhichPackageBringsAvrdudeWhenItIsMissing)
{
    NanoHost nano;
    ASSERT_TRUE(nano.start(QStringLiteral(STRIPMIXER_OPTIBOOT_HEX)));
    QTemporaryDir emptyPath;
    // PATH becomes an empty temporary directory, so no avrdude can be found.
    const CommandRun run = uploadCommand(nano, QStringLiteral("Com 7"), emptyPath.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Install the package avrdude (sudo apt install avrdude)")))
        << run.output.toStdString();
}

TEST(UploadCommand, RefusesAComNumberWithoutADevice)
{
    NanoHost nano;
    ASSERT_TRUE(nano.start(QStringLiteral(STRIPMIXER_OPTIBOOT_HEX)));
    // Only com7 exists in the COM folder, so Com 9 names no device.
    const CommandRun run = uploadCommand(nano, QStringLiteral("Com 9"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QStringLiteral("Com 9"))) << run.output.toStdString();
    // The refusal about Com 9 must go to standard error, not standard output.
    EXPECT_FALSE(run.out.contains(QStringLiteral("is not there"))) << run.out.toStdString();
}

// The command line without a display: what --help and --version print, and what a mistake gives.
TEST(CommandLine, HelpVersionAndMistakesWithoutADisplay)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const struct {
        QStringList arguments;
        int exitCode;
        const char *out;     // in standard output
        // An empty string means the stream must be wholly empty, not merely lacking some text.
        const char *errors;  // in standard error; "" for nothing at all
    } cases[] = {
        {{"--help"}, 0, "--upload-sketch <port>", ""},
        {{"-h"}, 0, "Exit status:", ""},
        {{"--version"}, 0, "StripMixer ", ""},
        {{"--frobnicate"}, 2, "", "Unknown option 'frobnicate'"},
        {{"--upload-sketch"}, 2, "", "Missing value after '--upload-sketch'"},
        {{"stray"}, 2, "", "Unexpected argument: stray"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandRun run = runProgram(c.arguments, environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output.toStdString();
        // Testing the first character tells an expected text apart from "".
        if (*c.out)
            EXPECT_TRUE(run.out.contains(QString::fromLatin1(c.out))) << run.out.toStdString();
        else
            EXPECT_EQ(run.out, "");
        if (*c.errors) {
            // Every mistake must also print the usage, which contains "--upload-sketch <port>".
            EXPECT_TRUE(run.errors.contains(QString::fromLatin1(c.errors))) << run.errors.toStdString();
            // A mistake shows how it is done right.
            EXPECT_TRUE(run.errors.contains(QStringLiteral("--upload-sketch <port>")));
        } else {
            EXPECT_EQ(run.errors, "");
        }
    }
    // The help lists every exit status.
    const CommandRun help = runProgram({QStringLiteral("--help")}, environment);
    // The two spaces on each side match a status number in the help's table, not a digit somewhere
    // in the prose.
    for (const char *status : {"  0  ", "  1  ", "  2  "})
        EXPECT_TRUE(help.out.contains(QString::fromLatin1(status))) << status;
    const CommandRun version = runProgram({QStringLiteral("--version")}, environment);
    // Standard output must hold exactly one line of the form "StripMixer 1.2.3" and nothing else.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^StripMixer \\d+\\.\\d+\\.\\d+\\n$")).match(version.out).hasMatch())
        << version.out.toStdString();
}

// The window with no display to open on (one not there, or not there yet, as a virtual display
// still starting on a loaded machine): a clear word and a failure, not SIGABRT and a core dump.
TEST(CommandLine, TheWindowWithoutADisplaySaysSoAndFails)
{
    // The search counts up from display 90 until no X socket exists under /tmp/.X11-unix, so no
    // server listens on the chosen display.
    int unused = 90;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unused)))
        ++unused;
    const QString display = QStringLiteral(":%1").arg(unused);
    // With no arguments the program opens its window, which here has no display to reach.
    const CommandRun run = runProgram({}, QProcessEnvironment::systemEnvironment(), display);
    // Status 1 shows a normal failure; a signal would appear as -1.
    EXPECT_EQ(run.exitCode, 1) << "ended by a signal, or with another status:\n" << run.output.toStdString();
    EXPECT_TRUE(run.errors.contains(QStringLiteral("stripmixer: the window cannot open: the display %1 could "
                                                   "not be reached").arg(display)))
        << run.errors.toStdString();
    EXPECT_EQ(run.out, "");
}

}  // namespace
