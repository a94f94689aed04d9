// avrdude's progress and failures as StripMixer reads them, from avrdude 7.1's own output.

#include "avrdude_progress.h"

#include <gtest/gtest.h>

using namespace stripmixer;

namespace {

// What avrdude 7.1 wrote to a pipe during an upload to the simulated Nano, the bars cut short.
const char *const kHead =
    "avrdude: AVR device initialized and ready to accept instructions\n"
    "avrdude: device signature = 0x1e950f (probably m328p)\n"
    "avrdude: writing 4856 bytes flash ...\n\n";

// The output arrives in small pieces, down to one '#' per feed call, as a pipe may deliver it. The
// expectations therefore require the phase, the bar count and the percent to carry over from one
// feed to the next.
TEST(AvrdudeProgress, FollowsTheBarsAsTheyGrowOneCharacterAtATime)
{
    AvrdudeProgress progress;
    progress.feed(QString::fromLatin1(kHead));
    // After only the head lines, the device has answered (inSync) but no bar has started, so the
    // overall percent is still 0.
    EXPECT_TRUE(progress.inSync());
    EXPECT_EQ(progress.percent(), 0);

    progress.feed(QStringLiteral("Writing | "));
    // "Writing | " alone is enough to select the Writing phase, before any '#' arrives.
    EXPECT_EQ(progress.phase(), AvrdudeProgress::Phase::Writing);
    // 50 '#' make a whole bar: writing is the first half of the upload.
    for (int i = 1; i <= 25; ++i)
        progress.feed(QStringLiteral("#"));
    // 25 of the bar's 50 marks give phasePercent 25/50 = 50. Writing is the first half of the
    // whole upload, so percent is 50 / 2 = 25.
    EXPECT_EQ(progress.phasePercent(), 50);
    EXPECT_EQ(progress.percent(), 25);
    for (int i = 0; i < 25; ++i)
        progress.feed(QStringLiteral("#"));
    // The bar's tail repeats the head's words; it must not start the bar again.
    progress.feed(QStringLiteral(" | 100% 0.76s\n\navrdude: 4856 bytes of flash written\n"));
    // All 50 marks give a full writing bar: 100 / 2 = 50 overall. The tail line with its
    // "avrdude:" words must leave that at 50.
    EXPECT_EQ(progress.percent(), 50);

    progress.feed(QStringLiteral("avrdude: verifying flash memory against x.hex\n\nReading | ##########"));
    EXPECT_EQ(progress.phase(), AvrdudeProgress::Phase::Verifying);
    // Verifying fills the second half. 10 marks of 50 are 20 % of the phase, and 50 + 20 / 2 = 60
    // overall.
    EXPECT_EQ(progress.percent(), 60);
    progress.feed(QStringLiteral("######################################## | 100% 0.56s\n\n"));
    EXPECT_EQ(progress.percent(), 100);
    // A full verifying bar brings the percent to 100, but verified() waits for avrdude's "bytes of
    // flash verified" line.
    EXPECT_FALSE(progress.verified());
    progress.feed(QStringLiteral("avrdude: 4856 bytes of flash verified\n\navrdude done.  Thank you.\n"));
    EXPECT_TRUE(progress.verified());
    EXPECT_EQ(progress.phase(), AvrdudeProgress::Phase::Done);
    // A clean run leaves no error line behind.
    EXPECT_TRUE(progress.lastError().isEmpty());
}

TEST(AvrdudeProgress, AReadBeforeAnyWritingIsNoVerifying)
{
    AvrdudeProgress progress;
    // On a terminal avrdude draws a bar for reading the signature first.
    progress.feed(QStringLiteral("Reading | ################################################## | 100% 0.00s\n"));
    // A Reading bar with no writing before it leaves the phase at Connecting and the percent at 0,
    // so it cannot be taken for verification.
    EXPECT_EQ(progress.phase(), AvrdudeProgress::Phase::Connecting);
    EXPECT_EQ(progress.percent(), 0);
}

// One row per recorded avrdude output: the expected value of each failure check, and the lastError
// text without its newline. `name` also becomes the case's test name.
struct FailureCase {
    const char *name;
    const char *output;
    bool notInSync, busy, missing, refused, verification;
    const char *lastError;
};

class AvrdudeFailures : public ::testing::TestWithParam<FailureCase> {};

// Every case checks all five failure flags, so each output must raise its own flag and no other. A
// failed run never counts as verified.
TEST_P(AvrdudeFailures, AreToldApart)
{
    const FailureCase &c = GetParam();
    AvrdudeProgress progress;
    progress.feed(QString::fromLatin1(c.output));
    EXPECT_EQ(progress.notInSync(), c.notInSync);
    EXPECT_EQ(progress.portBusy(), c.busy);
    EXPECT_EQ(progress.portMissing(), c.missing);
    EXPECT_EQ(progress.portRefused(), c.refused);
    EXPECT_EQ(progress.verificationFailed(), c.verification);
    // In NoBootloader the expected lastError is the final "unable to open" line, not the earlier
    // "not in sync" warning. In NoModemLines the TIOCMGET line alone leaves lastError empty.
    EXPECT_EQ(progress.lastError(), QString::fromLatin1(c.lastError));
    EXPECT_FALSE(progress.verified());
}

// The name generator turns each case's `name` into its test name, for example
// Avrdude71/AvrdudeFailures.AreToldApart/PortBusy. The names hold only letters, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Avrdude71, AvrdudeFailures,
    ::testing::Values(
        FailureCase{"NoBootloader",
                    "avrdude OS error: ioctl(\"TIOCMGET\"): Inappropriate ioctl for device\n"
                    "avrdude error: programmer is not responding\n"
                    "avrdude warning: attempt 1 of 2: not in sync: resp=0x00\n"
                    "avrdude error: unable to open programmer arduino on port /dev/pts/3\n",
                    true, false, false, false, false,
                    "avrdude error: unable to open programmer arduino on port /dev/pts/3"},
        FailureCase{"PortBusy",
                    "avrdude OS error: cannot open port /dev/ttyUSB0: Device or resource busy\n",
                    false, true, false, false, false,
                    "avrdude OS error: cannot open port /dev/ttyUSB0: Device or resource busy"},
        FailureCase{"PortGone",
                    "avrdude OS error: cannot open port /dev/ttyUSB0: No such file or directory\n",
                    false, false, true, false, false,
                    "avrdude OS error: cannot open port /dev/ttyUSB0: No such file or directory"},
        FailureCase{"PortRefused",
                    "avrdude OS error: cannot open port /dev/ttyUSB0: Permission denied\n",
                    false, false, false, true, false,
                    "avrdude OS error: cannot open port /dev/ttyUSB0: Permission denied"},
        FailureCase{"VerificationError",
                    "avrdude: device signature = 0x1e950f (probably m328p)\n"
                    "avrdude error: verification mismatch, first mismatch at byte 0x0040\n",
                    false, false, false, false, true,
                    "avrdude error: verification mismatch, first mismatch at byte 0x0040"},
        // Modem lines a pseudo-terminal lacks are no failure: avrdude goes on without them.
        FailureCase{"NoModemLines",
                    "avrdude OS error: ioctl(\"TIOCMGET\"): Inappropriate ioctl for device\n",
                    false, false, false, false, false, ""}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
