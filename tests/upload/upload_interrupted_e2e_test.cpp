// Uploads that end half-way, by Cancel or by the board going away, leave a board that takes the
// next upload. Real time against the simulated Nano with Optiboot.

#include "nano_host.h"

#include "board_answer.h"
#include "qt_clock.h"
#include "serial_port_posix.h"
#include "sketch_upload.h"

#include <QSignalSpy>

using namespace stripmixer;
using namespace stripmixer::test;

namespace {

// Each test gets its own NanoHost; every helper below talks to that one simulated board, which the
// tests start and stop themselves.
class Interrupted : public ::testing::Test {
protected:
    // Builds a fresh SketchUpload aimed at the Nano's link path with the firmware hex; "Com 7" is
    // the name its result texts use, as in "The upload to Com 7 was cancelled at ".
    std::unique_ptr<SketchUpload> upload()
    {
        return std::make_unique<SketchUpload>(nano.linkPath(), QStringLiteral("Com 7"),
                                              QStringLiteral(STRIPMIXER_FIRMWARE_HEX));
    }
    // Runs an upload to its end (bounded).
    SketchUpload::Outcome uploadWhole()
    {
        // A new SketchUpload each time, so the one that was cancelled or unplugged is not started
        // a second time.
        auto again = upload();
        again->start();
        // EXPECT rather than ASSERT here, because gtest's ASSERT macros only work in functions
        // returning void; a failure is still recorded, with the upload's own result text.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !again->isRunning(); }, 90000));
        EXPECT_EQ(again->outcome(), SketchUpload::Outcome::Uploaded) << again->resultText().toStdString();
        return again->outcome();
    }
    bool boardAnswers()
    {
        // Opens a port of its own over the Nano's com directory; identified is true only when the
        // board on "Com 7" answers as the StripMixer sketch.
        PosixSerialPort port(nano.comDir.path());
        QtClock clock;
        return askBoard(port, clock, "Com 7").identified;
    }

    NanoHost nano;
};

TEST_F(Interrupted, CancelHalfWayStopsAvrdudeAndTheNextUploadSucceeds)
{
    ASSERT_TRUE(nano.start(QStringLiteral(STRIPMIXER_OPTIBOOT_HEX)));
    auto first = upload();
    QSignalSpy finished(first.get(), &SketchUpload::finished);
    first->start();
    // Waits for 20% or for the upload to end; the next check separates the two, so an upload that
    // failed early reports its text instead of being cancelled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->percent() >= 20 || !first->isRunning(); }, 60000));
    ASSERT_TRUE(first->isRunning()) << first->resultText().toStdString();
    // Outcome and the finished count are checked at once, with no wait, so cancel() must have
    // finished the upload, and emitted finished once, by the time it returns.
    first->cancel();
    EXPECT_EQ(first->outcome(), SketchUpload::Outcome::Cancelled);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(first->resultText().startsWith(QStringLiteral("The upload to Com 7 was cancelled at ")))
        << first->resultText().toStdString();
    EXPECT_TRUE(first->resultText().contains(QStringLiteral("upload again")));
    // Part of the sketch: the board does not answer as ours.
    EXPECT_FALSE(boardAnswers());

    uploadWhole();
    EXPECT_TRUE(boardAnswers());
    nano.stop();
    EXPECT_TRUE(holdsSketch(nano.flash(), STRIPMIXER_OPTIBOOT_HEX));
}

TEST_F(Interrupted, ABoardUnpluggedHalfWayIsSaidSoAndTakesTheUploadWhenBack)
{
    ASSERT_TRUE(nano.start(QStringLiteral(STRIPMIXER_OPTIBOOT_HEX)));
    auto first = upload();
    first->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->percent() >= 20 || !first->isRunning(); }, 60000));
    ASSERT_TRUE(first->isRunning()) << first->resultText().toStdString();
    // Stopping the simulated Nano mid-upload is how this test unplugs the board; the upload then
    // has 10 s to notice.
    nano.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->isRunning(); }, 10000));
    EXPECT_EQ(first->outcome(), SketchUpload::Outcome::Unplugged) << first->resultText().toStdString();
    EXPECT_TRUE(first->resultText().startsWith(QStringLiteral("The board on Com 7 went away during the upload")))
        << first->resultText().toStdString();
    // It kept part of the sketch.
    const std::vector<std::uint8_t> partial = nano.flash();
    // 32768 bytes is the whole flash of the simulated Nano; a first byte other than 0xFF, the
    // erased value, shows that at least the first page was written.
    ASSERT_EQ(partial.size(), 32768u);
    EXPECT_FALSE(holdsSketch(partial, STRIPMIXER_OPTIBOOT_HEX));
    EXPECT_NE(partial[0], 0xFF);

    // Plugged in again, with what it had.
    ASSERT_TRUE(nano.start(QStringLiteral(STRIPMIXER_OPTIBOOT_HEX)));
    uploadWhole();
    EXPECT_TRUE(boardAnswers());
    nano.stop();
    EXPECT_TRUE(holdsSketch(nano.flash(), STRIPMIXER_OPTIBOOT_HEX));
}

}  // namespace
