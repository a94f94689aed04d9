// From the click on Connect to "Ready", in real time: the window and the POSIX port against the
// sketch itself, running in simavr behind a pseudo-terminal.

#include "client_opens.h"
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
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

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

    // The log's lines, without their time, from the latest "# restart" on (all if none).
    QStringList sinceRestart() const
    {
        QFile file(logPath);
        QStringList lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QString text = QString::fromLatin1(line).section(QLatin1Char(' '), 1);
            if (text == QLatin1String(ClientOpens::kRestartLine))
                lines.clear();
            else if (!text.isEmpty())
                lines << text;
        }
        return lines;
    }

    // Connects through the window and waits for "Ready" and the check timer's brightness. The
    // simulator is a process of its own: on a loaded machine it may miss the 20 ms in which
    // "AC" must come, and a user would simply click Connect again; so may the test, twice.
    void connectThroughTheWindow()
    {
        for (int attempt = 1; attempt <= 3 && !window->link().isConnected(); ++attempt) {
            if (attempt > 1)
                std::printf("the simulated sketch missed the first read; Connect again (%d)\n", attempt);
            QTest::mouseClick(control<QPushButton>("CMD_Verbind"), Qt::LeftButton);
        }
        ASSERT_TRUE(window->link().isConnected()) << boxes.join(" | ").toStdString();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return logged(QStringLiteral("->")).endsWith(QStringLiteral("82/150/")); }, 10000));
        ASSERT_FALSE(control("Label_Ready")->isHidden());
    }
    void click(const char *name) { QTest::mouseClick(control<QPushButton>(name), Qt::LeftButton); }
    // The decoded strip is as expected (16 LEDs given, the other 83 dark), within a bound.
    void expectStrip(const QStringList &leds)
    {
        const QString strip = QStringLiteral("99 ") + leds.join(QLatin1Char(' '))
                              + QStringLiteral(" 000000").repeated(99 - leds.size());
        EXPECT_TRUE(QTest::qWaitFor([&] { return logged(QStringLiteral("leds")).endsWith(strip); }, 5000))
            << "expected " << strip.left(120).toStdString() << "\n got "
            << logged(QStringLiteral("leds")).value(logged(QStringLiteral("leds")).size() - 1).left(120).toStdString();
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
    ASSERT_NO_FATAL_FAILURE(connectThroughTheWindow());
    EXPECT_EQ(window->link().interfaceFound(), 1) << "the sketch answered \"AC\" within the first read";

    EXPECT_EQ(control<QLabel>("Label_Status_Connected")->text(), "Connected");
    EXPECT_EQ(control<QLabel>("Label_NumPixels")->text(), "16");
    const QString frames = QStringLiteral("90/91/20/50/21/50/22/50/50/80/450/82/150/");
    // From the last "90/": an attempt whose "AC" came too late leaves only its "90/" before.
    const QStringList sent = logged(QStringLiteral("->"));
    EXPECT_EQ(sent.mid(sent.lastIndexOf(QStringLiteral("90/"))).join(QString()), frames);
    const QStringList answers = logged(QStringLiteral("<-"));
    EXPECT_EQ(answers.mid(answers.lastIndexOf(QStringLiteral("AC\\r\\n"))),
              QStringList({"AC\\r\\n", "NP16\\r\\n", "OK\\r\\n", "OK\\r\\n", "OK\\r\\n", "RE\\r\\n", "OK\\r\\n"}));
    EXPECT_TRUE(window->communicationText().contains("\r90/\r\rAC\r\n\r\r91/\r\rNP16\r\n\r"))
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

TEST_F(FirmwareEndToEnd, ColoursPixelsAndAnEffectFromTheWindowReachTheStrip)
{
    ASSERT_NO_FATAL_FAILURE(connectThroughTheWindow());
    // At the brightness 150 the LEDs get c × 151 / 256: 50 is 0x1d and 255 is 0x96.
    const QString dark = QStringLiteral("000000");

    control<QScrollBar>("VScroll_Green")->setValue(0);
    click("CMD_ShowColor");
    QStringList leds(16, QStringLiteral("1d961d"));
    expectStrip(leds);

    click("CMD_SetPixel_3");  // lit in the mix it already shows
    click("CMD_SetPixel_3");  // and off
    control<QScrollBar>("VScroll_Red")->setValue(0);
    click("CMD_SetPixel_5");
    leds[2] = dark;
    leds[4] = QStringLiteral("96961d");
    expectStrip(leds);

    click("CMD_Reset_Leds");
    expectStrip(QStringList(16, dark));

    // A quicker effect: speed 450 is a delay of 50 ms a step.
    control<QScrollBar>("HScroll_Wait")->setValue(450);
    control<QScrollBar>("VScroll_Blue")->setValue(0);
    click("CMD_Bottom_Top_12");
    // White on all 16 at 150 would draw 0.58 A: the sketch dims the frame evenly to its 450 mA.
    expectStrip(QStringList(16, QStringLiteral("727272")));
    EXPECT_EQ(control<QLabel>("Label_Info")->text(), "-") << "the sketch's RE ended the run";
    EXPECT_EQ(control<QLabel>("Label_Round")->text(), "-");
    EXPECT_FALSE(control("Label_Ready")->isHidden());

    // The simulator logs what each read of its terminal brought; on a loaded machine one read
    // can bring two frames, so the bytes are compared as one stream.
    const QStringList reads = logged(QStringLiteral("->"));
    EXPECT_EQ(reads.mid(reads.indexOf(QStringLiteral("82/150/")) + 1).join(QString()),
              QStringList({"21/255/", "10/", "11/2/", "20/0/", "21/0/", "22/0/", "11/2/", "20/255/",
                           "21/255/", "22/50/", "11/4/", "50/", "80/50/", "22/255/", "12/"})
                  .join(QString()));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
}

// A Nano restarts whenever a program opens its port; StripMixer counts on that at each Connect.
// What the last program left behind (half a frame, an effect still playing, an answer it never
// read) must not meet the next one, and the strip length, kept in EEPROM, must stay.
TEST_F(FirmwareEndToEnd, OpeningThePortRestartsTheSketchButKeepsTheStripLength)
{
    struct LeftBehind {
        const char *bytes;
        int length;  // set just before, and left unanswered
        bool effect;
    };
    for (const LeftBehind &left : {LeftBehind{"92/", 30, false}, LeftBehind{"8/", 45, true}}) {
        SCOPED_TRACE(left.bytes);
        const qsizetype restarts = logged(QStringLiteral("#")).size();
        PosixSerialPort other;
        int error = 0;
        const PortHandleType handle = other.open(7, error);
        ASSERT_NE(handle, kNoPort) << error;
        ASSERT_EQ(other.configure(handle, 115200), 0);
        // Restarted for this program, and past setup(), whose clearing of the strip is logged.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QStringList lines = sinceRestart();
                return logged(QStringLiteral("#")).size() > restarts && !lines.isEmpty()
                       && lines.first().startsWith(QStringLiteral("leds "));
            },
            5000))
            << sinceRestart().join(QLatin1Char('\n')).toStdString();
        auto send = [&](const std::string &bytes) {
            std::size_t written = 0;
            return other.write(handle, reinterpret_cast<const std::uint8_t *>(bytes.data()),
                               bytes.size(), written) == 0
                   && written == bytes.size();
        };
        ASSERT_TRUE(send("92/" + std::to_string(left.length) + "/"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return sinceRestart().contains(QStringLiteral("<- NP%1\\r\\n").arg(left.length)); },
            5000));
        ASSERT_TRUE(send(left.bytes));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QStringList lines = sinceRestart();
                const qsizetype sent = lines.indexOf(QStringLiteral("-> ") + QLatin1String(left.bytes));
                // An effect is playing once the strip has changed after its frame.
                return sent >= 0 && (!left.effect || lines.size() > sent + 1);
            },
            5000))
            << sinceRestart().join(QLatin1Char('\n')).toStdString();
        other.close(handle);

        // "AC" within the read after the two seconds (a second try only for a loaded machine:
        // what is left behind would spoil every one).
        connectThroughTheWindow();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(control<QLabel>("Label_NumPixels")->text().toStdString(), std::to_string(left.length));
        // Nothing from before the restart: the window's frames and their answers alone.
        const QStringList said = sinceRestart().filter(QRegularExpression(QStringLiteral("^[-<]. ")));
        EXPECT_EQ(said.mid(0, 4).join(QStringLiteral(" | ")).toStdString(),
                  "-> 90/ | <- AC\\r\\n | -> 91/ | <- NP" + std::to_string(left.length) + "\\r\\n");
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();

        click("CMD_Verbind");  // Disconnect
        ASSERT_FALSE(window->link().isConnected());
    }
}

}  // namespace
}  // namespace stripmixer::test
