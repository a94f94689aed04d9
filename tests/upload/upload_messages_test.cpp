// What an upload stopped half-way says, against a stand-in for avrdude that draws its bars up to
// a point and waits there: where it stopped, in the percentage the user was shown, and whether
// the sketch was already written whole.

#include "pty.h"
#include "sketch_upload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace stripmixer;
using namespace stripmixer::test;

namespace {

struct StopCase {
    const char *name;
    int written;    // hashes of the writing bar drawn (50 is all of it)
    int verified;   // hashes of the reading bar drawn, -1: not begun
    bool unplug;    // the board goes instead of Cancel
    bool ofPhase;   // percentages as a terminal shows them
    const char *said;
    bool writtenWhole;
};

class UploadMessages : public ::testing::TestWithParam<StopCase> {};

TEST_P(UploadMessages, SayWhereItStoppedAsShownAndWhatTheBoardHolds)
{
    const StopCase &c = GetParam();
    PtyPair board;
    ASSERT_TRUE(board.isOpen());
    QTemporaryDir folder;
    const QString device = folder.filePath(QStringLiteral("ttyUSB0"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(board.slavePath()), device));
    const QString image = folder.filePath(QStringLiteral("sketch.hex"));
    // The image only has to exist; the script never reads it.
    QFile emptyImage(image);
    ASSERT_TRUE(emptyImage.open(QIODevice::WriteOnly));
    emptyImage.close();

    // The script prints avrdude's signature line, then a Writing bar of c.written hashes with no
    // newline after it, so the bar is left open.
    QString script = QStringLiteral("#!/bin/sh\nprintf 'avrdude: Device signature = 0x1e950f\\n'\n"
                                    "printf 'Writing | %1'\n")
                         .arg(QString(c.written, QLatin1Char('#')));
    // With verification begun, the writing bar is closed at 100% and a Reading bar of c.verified
    // hashes follows. With all 50 hashes written but no verification, only the writing bar is
    // closed.
    if (c.verified >= 0)
        script += QStringLiteral("printf ' | 100%% 1.00s\\n\\nReading | %1'\n")
                      .arg(QString(c.verified, QLatin1Char('#')));
    else if (c.written == 50)
        script += QStringLiteral("printf ' | 100%% 1.00s\\n'\n");
    // exec sleep keeps the process alive with no further output, so the upload stays running until
    // Cancel or the unplug ends it.
    script += QStringLiteral("exec sleep 60\n");
    const QString avrdude = folder.filePath(QStringLiteral("avrdude"));
    QFile file(avrdude);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(script.toUtf8());
    file.close();
    // Owner execute is needed so the upload can run the script as its avrdude.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    SketchUpload upload(device, QStringLiteral("Com 33"), image);
    upload.setAvrdude(avrdude);
    upload.setPercentOfPhase(c.ofPhase);
    upload.start();
    // Each hash is 2% of its phase, and the phases split the overall bar in halves. For example,
    // written 15 gives phase 30 and overall 15; verified 20 gives phase 40 and overall 50 + 20 =
    // 70.
    const int phaseShown = c.verified >= 0 ? c.verified * 2 : c.written * 2;
    const int overall = c.verified >= 0 ? 50 + c.verified : c.written;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !upload.isRunning() || (upload.phasePercent() == phaseShown && upload.percent() == overall);
    }, 10000));
    // Fails here, with the result text, if the script ended before the expected percentages were
    // reached.
    ASSERT_TRUE(upload.isRunning()) << upload.resultText().toStdString();
    if (c.unplug) {
        // Removing the device link is how this test unplugs the board; the upload must end within
        // 5 s.
        QFile::remove(device);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !upload.isRunning(); }, 5000));
        EXPECT_EQ(upload.outcome(), SketchUpload::Outcome::Unplugged);
    } else {
        upload.cancel();
        EXPECT_EQ(upload.outcome(), SketchUpload::Outcome::Cancelled);
    }
    EXPECT_TRUE(upload.resultText().contains(QString::fromLatin1(c.said))) << upload.resultText().toStdString();
    // These three checks split on c.writtenWhole. Texts for a fully written sketch contain
    // "written to" and "may already run it". The others contain one of the two bootloader phrases
    // instead.
    EXPECT_EQ(upload.resultText().contains(QStringLiteral("written to")), c.writtenWhole)
        << upload.resultText().toStdString();
    EXPECT_EQ(upload.resultText().contains(QStringLiteral("may already run it")), c.writtenWhole);
    EXPECT_EQ(upload.resultText().contains(QStringLiteral("bootloader is untouched"))
                  || upload.resultText().contains(QStringLiteral("keeps its bootloader")),
              !c.writtenWhole);
}

// The percentage in said follows setPercentOfPhase. For example, 15 hashes reads as 15% overall,
// or as 30% of the writing phase on a terminal; 20 Reading hashes reads as 70% overall, or 40%.
const StopCase kStops[] = {
    {"CancelWhileWriting", 15, -1, false, false, "was cancelled at 15%, while writing.", false},
    {"CancelWhileWritingOnATerminal", 15, -1, false, true, "was cancelled at 30%, while writing.", false},
    {"CancelWithEveryPageWritten", 50, -1, false, false,
     "was cancelled at 50%, while writing. StripMixer_Effects_01 was written to the board but not checked",
     true},
    {"CancelWhileVerifying", 50, 20, false, false, "was cancelled at 70%, while verifying.", true},
    {"CancelWhileVerifyingOnATerminal", 50, 20, false, true, "was cancelled at 40%, while verifying.", true},
    {"UnplugWhileWriting", 15, -1, true, true, "went away during the upload (at 30%, while writing)", false},
    {"UnplugWhileVerifying", 50, 20, true, false,
     "went away during the upload (at 70%, while verifying). StripMixer_Effects_01 was written to it but "
     "not checked",
     true},
};

// Each case is named after its name field, which gtest uses in the test name.
INSTANTIATE_TEST_SUITE_P(Stops, UploadMessages, ::testing::ValuesIn(kStops),
                         [](const ::testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

}  // namespace
