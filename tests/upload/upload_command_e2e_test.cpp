// stripmixer --upload-sketch against the simulated Nano with its real bootloader, in real time.

#include "nano_host.h"

#include "serial_port_posix.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

using namespace stripmixer;
using namespace stripmixer::test;

namespace {

struct CommandRun {
    int exitCode = -1;
    QString output;
};

// The command as a user runs it, bounded well beyond what avrdude takes at both rates.
CommandRun uploadCommand(const NanoHost &nano, const QString &port, const QString &path = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("STRIPMIXER_COM_DIR"), QString::fromStdString(nano.comDir.path()));
    if (!path.isNull())
        environment.insert(QStringLiteral("PATH"), path);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(STRIPMIXER_APP_PATH), {QStringLiteral("--upload-sketch"), port});
    CommandRun run;
    if (!process.waitForFinished(150000)) {
        process.kill();
        process.waitForFinished();
    }
    run.output = QString::fromLocal8Bit(process.readAll());
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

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
    EXPECT_TRUE(run.output.contains(QStringLiteral("The board on Com 7 answers as StripMixer_Effects_01.")));
    nano.stop();
    EXPECT_TRUE(holdsSketch(nano.flash(), STRIPMIXER_OPTIBOOT_HEX));
}

TEST(UploadCommand, ReachesTheOldBootloaderAt57600ByItsDevice)
{
    NanoHost nano;
    ASSERT_TRUE(nano.start(QStringLiteral(STRIPMIXER_OLD_BOOTLOADER_HEX)));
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
    ASSERT_TRUE(nano.start(QStringLiteral("none"), QStringLiteral(STRIPMIXER_FIRMWARE_HEX)));
    const CommandRun run = uploadCommand(nano, QStringLiteral("Com 7"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains(QStringLiteral("No bootloader answered on Com 7 at 115200 or 57600 baud.")))
        << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("answers as")));
}

TEST(UploadCommand, LeavesAPortInUseAloneAndUploadsOnceItIsFree)
{
    NanoHost nano;
    ASSERT_TRUE(nano.start(QStringLiteral(STRIPMIXER_OPTIBOOT_HEX)));
    PosixSerialPort other(nano.comDir.path());
    int error = 0;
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
    const CommandRun run = uploadCommand(nano, QStringLiteral("Com 7"), emptyPath.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains(QStringLiteral("Install the package avrdude (sudo apt install avrdude)")))
        << run.output.toStdString();
}

TEST(UploadCommand, RefusesAComNumberWithoutADevice)
{
    NanoHost nano;
    ASSERT_TRUE(nano.start(QStringLiteral(STRIPMIXER_OPTIBOOT_HEX)));
    const CommandRun run = uploadCommand(nano, QStringLiteral("Com 9"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.contains(QStringLiteral("Com 9"))) << run.output.toStdString();
}

}  // namespace
