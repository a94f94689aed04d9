// From the click on Connect to "Ready", in real time: the window and the POSIX port against the
// sketch itself, running in simavr behind a pseudo-terminal.

#include "protocol.h"
#include "pty.h"
#include "qt_clock.h"
#include "serial_port_posix.h"
#include "strip_mixer.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace stripmixer::test {
namespace {

class FirmwareEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        comDir.setEnvironment();
        logPath = QString::fromStdString(comDir.path()) + QStringLiteral("/simavr.log");
        simavr.setProcessChannelMode(QProcess::ForwardedChannels);
        simavr.start(QStringLiteral(STRIPMIXER_SIMAVR_PATH),
                     {QStringLiteral("--com-dir"), QString::fromStdString(comDir.path()),
                      QStringLiteral("--com"), QStringLiteral("7"), QStringLiteral("--log"), logPath});
        ASSERT_TRUE(simavr.waitForStarted(10000));
        const QString link = QString::fromStdString(comDir.path()) + QStringLiteral("/com7");
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(link); }, 10000))
            << "stripmixer-simavr did not come up";

        StripMixer::setMessageBoxHook(
            [this](const QString &text, MessageIcon, const QString &) { boxes << text; });
        window = std::make_unique<StripMixer>(port, clock);
        window->show();
    }
    void TearDown() override
    {
        window.reset();
        StripMixer::setMessageBoxHook({});
        simavr.terminate();
        if (!simavr.waitForFinished(5000))
            simavr.kill();
        simavr.waitForFinished(5000);
    }

    template <class T = QWidget>
    T *control(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }

    // The simulator's log lines that start with `kind` ("->", "<-", "leds"), without their time.
    QStringList logged(const QString &kind) const
    {
        QFile file(logPath);
        QStringList lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QString text = QString::fromLatin1(line);
            const qsizetype space = text.indexOf(QLatin1Char(' '));
            if (text.mid(space + 1).startsWith(kind + QLatin1Char(' ')))
                lines << text.mid(space + 1 + kind.size() + 1);
        }
        return lines;
    }

    ComDir comDir;
    QString logPath;
    QProcess simavr;
    PosixSerialPort port;
    QtClock clock;
    std::unique_ptr<StripMixer> window;
    QStringList boxes;
};

TEST_F(FirmwareEndToEnd, ConnectReachesReadyWithTheHandshakeOnTheWire)
{
    ASSERT_EQ(control<QComboBox>("ComboPoorten")->currentText(), "Com 7");
    QTest::mouseClick(control<QPushButton>("CMD_Verbind"), Qt::LeftButton);
    ASSERT_TRUE(window->link().isConnected()) << boxes.join(" | ").toStdString();
    EXPECT_EQ(window->link().InterfaceFound, 1) << "the sketch answered \"AC\" within the first read";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !control("Label_Ready")->isHidden(); }, 10000));

    EXPECT_EQ(control<QLabel>("Label_Status_Connected")->text(), "Connected");
    EXPECT_EQ(control<QLabel>("Label_NumPixels")->text(), "16");
    const QString frames = QStringLiteral("90/91/20/50/21/50/22/50/50/80/450/82/150/");
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged(QStringLiteral("->")).join(QString()) == frames; }, 5000))
        << logged(QStringLiteral("->")).join(QString()).toStdString();
    EXPECT_EQ(logged(QStringLiteral("<-")),
              QStringList({"AC\\r\\n", "NP16\\r\\n", "OK\\r\\n", "OK\\r\\n", "OK\\r\\n", "RE\\r\\n", "OK\\r\\n"}));
    EXPECT_TRUE(window->communicationText().startsWith("\r90/\r\rAC\r\n\r\r91/\r\rNP16\r\n\r"))
        << window->communicationText().toStdString();
    // The reset left the strip dark, and the brightness frame drew it again.
    const QStringList strips = logged(QStringLiteral("leds"));
    ASSERT_FALSE(strips.isEmpty());
    EXPECT_TRUE(strips.last().startsWith(QStringLiteral("99 000000 000000"))) << strips.last().toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();

    // The handshake's colour (50, 50, 50) on the whole strip, at the brightness 150 it sent.
    window->link().SendCommand(frame(Cmd::ShowColor));
    clock.Pause(Wait::ShowColor);
    window->link().ReadAnswer();
    EXPECT_TRUE(window->communicationText().endsWith("\r10/\r\rOK\r\n\r"));
    const QString lit = QStringLiteral("99") + QStringLiteral(" 1d1d1d").repeated(16)
                        + QStringLiteral(" 000000").repeated(83);
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged(QStringLiteral("leds")).endsWith(lit); }, 5000))
        << logged(QStringLiteral("leds")).join(QStringLiteral("\n")).toStdString();
}

}  // namespace
}  // namespace stripmixer::test
