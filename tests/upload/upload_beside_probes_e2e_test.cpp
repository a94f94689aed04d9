// Another program's upload and StripMixer's looks at the ports, at the same time: avrdude (which
// takes no lock) uploads to the simulated Nano with Optiboot while windows start and Find Com
// Ports is clicked over and over. A look at a port must leave the bytes on their way alone.

#include "nano_host.h"

#include "qt_clock.h"
#include "serial_port_posix.h"
#include "sketch_upload.h"
#include "strip_mixer.h"

#include <QComboBox>
#include <QPushButton>

using namespace stripmixer;
using namespace stripmixer::test;

namespace {

class UploadBesideProbes : public ::testing::Test {
protected:
    void SetUp() override
    {
        StripMixer::setMessageBoxHook(
            [this](const QString &text, MessageIcon, const QString &) { boxes << text; });
    }
    void TearDown() override { StripMixer::setMessageBoxHook({}); }

    NanoHost nano;
    PosixSerialPort port;
    QtClock clock;
    QStringList boxes;
};

TEST_F(UploadBesideProbes, EveryUploadVerifiesWhileWindowsStartAndFindComPortsIsClicked)
{
    ASSERT_TRUE(nano.start(QStringLiteral(STRIPMIXER_OPTIBOOT_HEX)));
    nano.comDir.setEnvironment();

    // A window starts at each of these points of an upload (percent of the whole), then clicks
    // Find Com Ports until the upload ends. Only once the bootloader has answered: a pseudo-
    // terminal has no DTR, so the simulated Nano restarts on its first open alone, and an open
    // beside avrdude's own would take that restart from it, which real hardware would not.
    const int startsAt[] = {1, 20, 45, 60, 85};
    for (const int startAt : startsAt) {
        SCOPED_TRACE("a window starts at " + std::to_string(startAt) + " %");
        SketchUpload upload(nano.linkPath(), QStringLiteral("Com 7"),
                            QStringLiteral(STRIPMIXER_FIRMWARE_HEX));
        QStringList said;
        QObject::connect(&upload, &SketchUpload::output, [&said](const QString &line) { said << line; });
        upload.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return upload.percent() >= startAt || !upload.isRunning(); },
                                    60000));

        int looks = 0;
        std::unique_ptr<StripMixer> window;
        if (upload.isRunning()) {
            window = std::make_unique<StripMixer>(port, clock);
            window->setEndAction([] {});
            ++looks;
            // avrdude holds the port without a lock: it is listed as free.
            EXPECT_EQ(window->findChild<QComboBox *>(QStringLiteral("ComboPoorten"))->currentText(),
                      "Com 7");
        }
        auto *find = window ? window->findChild<QPushButton *>(QStringLiteral("CMD_ZoekPoorten")) : nullptr;
        const bool ended = QTest::qWaitFor([&] {
            if (find && upload.isRunning()) {
                QTest::mouseClick(find, Qt::LeftButton);
                ++looks;
            }
            return !upload.isRunning();
        }, 150000);  // beyond the upload's own two minutes, which it then reports
        ASSERT_TRUE(ended);
        EXPECT_EQ(upload.outcome(), SketchUpload::Outcome::Uploaded)
            << upload.resultText().toStdString() << "\n" << said.join(QLatin1Char('\n')).toStdString();
        EXPECT_GE(looks, 2) << "the window looked at the ports too late";
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
    }
    nano.stop();
    EXPECT_TRUE(holdsSketch(nano.flash(), STRIPMIXER_OPTIBOOT_HEX));
}

}  // namespace
