// The window's upload offer, in real time against the simulated Nano with Optiboot and an empty
// application: Connect finds no answer, the message offers the upload, the progress dialog runs,
// and the window connects by itself.

#include "nano_host.h"

#include "qt_clock.h"
#include "serial_port_posix.h"
#include "sketch_upload.h"
#include "strip_mixer.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>

using namespace stripmixer;
using namespace stripmixer::test;

namespace {

// Text and title of one message; it is used both for message boxes and for upload offers.
struct Box {
    QString text;
    QString title;
};

class UploadWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The Nano runs Optiboot and no StripMixer sketch, so the first Connect gets no answer and
        // brings the offer.
        ASSERT_TRUE(nano.start(QStringLiteral(STRIPMIXER_OPTIBOOT_HEX)));
        nano.comDir.setEnvironment();
        // Both environment settings are made before the window is built; the check below then
        // confirms the window picked Com 7. STRIPMIXER_SKETCH_HEX is set to the firmware hex.
        qputenv("STRIPMIXER_SKETCH_HEX", STRIPMIXER_FIRMWARE_HEX);
        StripMixer::setMessageBoxHook([this](const QString &text, MessageIcon, const QString &title) {
            boxes.push_back({text, title});
        });
        // Offers are recorded, and the answer is acceptOffer, so each test chooses between
        // accepting and declining.
        StripMixer::setUploadOfferHook([this](const QString &text, MessageIcon, const QString &title) {
            offers.push_back({text, title});
            return acceptOffer;
        });
        window = std::make_unique<StripMixer>(port, clock);
        window->setEndAction([] {});
        ASSERT_EQ(window->findChild<QComboBox *>(QStringLiteral("ComboPoorten"))->currentText(), "Com 7");
    }
    void TearDown() override
    {
        // The window is destroyed first, while the hooks that capture this fixture are still set.
        window.reset();
        StripMixer::setMessageBoxHook({});
        StripMixer::setUploadOfferHook({});
        qunsetenv("STRIPMIXER_SKETCH_HEX");
    }

    // Found by object name; null whenever no upload dialog exists.
    QProgressDialog *dialog() const
    {
        return window->findChild<QProgressDialog *>(QStringLiteral("SketchUploadDialog"));
    }
    bool ready() const { return !window->findChild<QLabel *>(QStringLiteral("Label_Ready"))->isHidden(); }
    void connectClick()
    {
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("CMD_Verbind")), Qt::LeftButton);
    }
    // Waits (bounded) for the upload to run and the window to reach "Ready" on its own.
    void expectUploadedAndReady()
    {
        // The upload's dialog must appear within 10 s of the offer being accepted.
        ASSERT_TRUE(QTest::qWaitFor([this] { return dialog() && dialog()->isVisible(); }, 10000));
        // avrdude's words, for a failure's report.
        QStringList said;
        // avrdude's lines are collected only when an upload object exists; they appear in the
        // report only if a message box ends the wait.
        if (SketchUpload *upload = window->sketchUpload())
            QObject::connect(upload, &SketchUpload::output, [&said](const QString &line) { said << line; });
        // Ends either when the window reaches Ready by itself or when any message box appears; 90
        // s allows for a real-time upload.
        ASSERT_TRUE(QTest::qWaitFor([this] { return ready() || !boxes.empty(); }, 90000));
        ASSERT_TRUE(boxes.empty()) << boxes.back().text.toStdString() << "\n"
                                   << said.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(window->link().interfaceFound(), 1);
        EXPECT_EQ(window->findChild<QPushButton *>(QStringLiteral("CMD_Verbind"))->property("tag").toString(),
                  "Disconnect");
        EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("Label_Status_Connected"))->text(), "Connected");
        // After a successful run, the window holds no upload any more.
        EXPECT_EQ(window->sketchUpload(), nullptr);
    }

    NanoHost nano;
    PosixSerialPort port;
    QtClock clock;
    std::unique_ptr<StripMixer> window;
    std::vector<Box> boxes;
    std::vector<Box> offers;
    bool acceptOffer = true;
};

TEST_F(UploadWindow, TheNoAnswerMessagesUploadConnectsAndEndsReady)
{
    connectClick();
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].text, "No answer from the board on Com 7: is StripMixer_Effects_01 uploaded, "
                              "and the rate right?");
    EXPECT_EQ(offers[0].title, "StripMixer");
    expectUploadedAndReady();
    // Still one offer: the connection made after the upload did not offer again.
    EXPECT_EQ(offers.size(), 1u);

    // The window is closed before the Nano is stopped and its flash is checked for the sketch.
    window.reset();
    nano.stop();
    EXPECT_TRUE(holdsSketch(nano.flash(), STRIPMIXER_OPTIBOOT_HEX));
}

TEST_F(UploadWindow, CancelHalfWaySaysSoAndTheNextOfferUploads)
{
    connectClick();
    ASSERT_EQ(offers.size(), 1u);
    // Waits until the dialog shows at least 20%, so Cancel lands partway through the upload.
    ASSERT_TRUE(QTest::qWaitFor([this] { return dialog() && dialog()->value() >= 20; }, 60000));
    QPushButton *cancel = nullptr;
    // The Cancel button is found by its text among the dialog's buttons.
    for (QPushButton *button : dialog()->findChildren<QPushButton *>()) {
        if (button->text() == "Cancel")
            cancel = button;
    }
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The cancel is reported in a message box titled after the upload; the link stays disconnected
    // and Connect is usable again.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !boxes.empty(); }, 10000));
    EXPECT_EQ(boxes[0].title, "Upload StripMixer_Effects_01");
    EXPECT_TRUE(boxes[0].text.startsWith("The upload to Com 7 was cancelled at ")) << boxes[0].text.toStdString();
    EXPECT_FALSE(window->link().isConnected());
    EXPECT_TRUE(window->findChild<QPushButton *>(QStringLiteral("CMD_Verbind"))->isEnabled());
    // Cleared so that expectUploadedAndReady, which stops waiting at any box, is not ended by the
    // cancel message.
    boxes.clear();

    // Half a sketch does not answer either: the offer comes again, and this time runs through.
    connectClick();
    // A second Connect brings a second offer, accepted this time.
    ASSERT_EQ(offers.size(), 2u);
    expectUploadedAndReady();
}

TEST_F(UploadWindow, DecliningTheOfferLeavesTheWindowAsTheMessageDid)
{
    acceptOffer = false;
    connectClick();
    ASSERT_EQ(offers.size(), 1u);
    // A 300 ms real wait gives a dialog the time to appear if a decline started one.
    QTest::qWait(300);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(window->link().isConnected());
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
