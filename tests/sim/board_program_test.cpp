// stripmixer-board in real time: the real POSIX port talks to it over its pseudo-terminal.

#include "board_process.h"
#include "client_opens.h"
#include "pty.h"
#include "read_answers.h"
#include "serial_port_posix.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace stripmixer {
namespace {

using namespace std::chrono_literals;

class BoardProgram : public ::testing::Test {
protected:
    ~BoardProgram() override
    {
        if (handle != kNoPort)
            closePort();
    }

    QString linkPath() const { return board.linkPath(); }
    std::vector<std::string> transcriptLines() const { return board.transcriptLines(); }

    // Starts the board as Com 7 and waits (bounded) for its link.
    void startBoard(QStringList extra = {})
    {
        ASSERT_FALSE(comDir.path().empty());
        ASSERT_TRUE(board.start(comDir.path(), 7, extra)) << "the board made no link";
    }

    void openPort()
    {
        int error = 0;
        handle = board.openFresh(port, 7, error);
        ASSERT_NE(handle, kNoPort) << "open failed with " << error;
        ASSERT_EQ(port.configure(handle, 115200), 0);
        ASSERT_EQ(port.setReadTimeouts(handle), 0);
    }

    void closePort()
    {
        port.close(handle);
        handle = kNoPort;
    }

    void send(std::string_view bytes)
    {
        std::size_t written = 0;
        ASSERT_EQ(port.write(handle, reinterpret_cast<const std::uint8_t *>(bytes.data()),
                             bytes.size(), written),
                  0);
        ASSERT_EQ(written, bytes.size());
    }

    std::string readAnswers(int lines = 1, std::chrono::milliseconds bound = 5000ms)
    {
        return test::readAnswers(port, handle, lines, bound);
    }

    test::ComDir comDir;
    test::BoardProcess board;
    PosixSerialPort port{comDir.path()};
    PortHandleType handle = kNoPort;
};

TEST_F(BoardProgram, AnswersFramesWholeAndSplit)
{
    startBoard();
    openPort();

    send("90/");
    EXPECT_EQ(readAnswers(), "AC\r\n");
    send("91/");
    EXPECT_EQ(readAnswers(), "NP16\r\n");

    // A frame in two writes, the second after the board has surely seen the first.
    send("9");
    EXPECT_EQ(readAnswers(1, 100ms), "");
    send("1/");
    EXPECT_EQ(readAnswers(), "NP16\r\n");

    send("82/150/20/255/");  // no answer to the brightness
    EXPECT_EQ(readAnswers(), "OK\r\n");
    send("nonsense/");
    EXPECT_EQ(readAnswers(), "ER\r\n");
}

TEST_F(BoardProgram, TranscriptMatchesTheConversation)
{
    startBoard({QStringLiteral("--time-scale"), QStringLiteral("0.05")});
    openPort();
    send("90/");
    ASSERT_EQ(readAnswers(), "AC\r\n");
    send("82/");
    send("99/");
    send("0/");  // an effect: its answer comes when it has played
    ASSERT_EQ(readAnswers(), "RE\r\n");
    send("92/5/");
    ASSERT_EQ(readAnswers(), "NP5\r\n");

    const std::vector<std::string> expected = {"-> 90/", "<- AC", "-> 82/99/", "-> 0/",
                                               "<- RE",  "-> 92/5/", "<- NP5"};
    // Flushed as it goes: the last line is there soon after its answer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return transcriptLines().size() >= expected.size(); }, 5000));
    EXPECT_EQ(transcriptLines(), expected);
}

// The transcript says what went over the line: an answer held back by the adapter is written
// when its last byte goes out, at that time, and one that never went out is not written at all.
TEST_F(BoardProgram, AnAnswerIsWrittenWhenItGoesOutAndNotBefore)
{
    startBoard({QStringLiteral("--latency-ms"), QStringLiteral("2000")});
    openPort();
    send("90/");
    ASSERT_EQ(readAnswers(1, 10000ms), "AC\r\n");
    const std::vector<std::string> identified = {"-> 90/", "<- AC"};
    ASSERT_TRUE(QTest::qWaitFor([&] { return transcriptLines() == identified; }, 5000));
    // The line written for AC carries the time it went out, 2 s after the frame.
    QFile file(board.transcriptPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> timed = file.readAll().split('\n');
    const auto timeOf = [&](const QByteArray &text) {
        for (const QByteArray &line : timed)
            if (line.endsWith(" " + text))
                return line.left(line.indexOf(' ')).toDouble();
        return -1.0;
    };
    EXPECT_GE(timeOf("<- AC") - timeOf("-> 90/"), 2.0);

    send("91/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return transcriptLines().size() == 3; }, 5000));
    // Still held back by the adapter when the board goes away.
    EXPECT_EQ(readAnswers(1, 300ms), "");
    board.process().terminate();
    ASSERT_TRUE(board.process().waitForFinished(10000));
    EXPECT_EQ(transcriptLines(), (std::vector<std::string>{"-> 90/", "<- AC", "-> 91/"}));
}

TEST_F(BoardProgram, OptionsChooseSignatureAndLength)
{
    startBoard({QStringLiteral("--signature"), QStringLiteral("TM1638"),
                QStringLiteral("--num-pixels"), QStringLiteral("30"),
                QStringLiteral("--answer-brightness")});
    openPort();
    send("90/91/82/7/");
    EXPECT_EQ(readAnswers(3), "TM1638\r\nNP30\r\nOK\r\n");
}

TEST_F(BoardProgram, ServesOneClientAfterAnother)
{
    // The board keeps its side open between clients: a second connection must work just like
    // the first, and must not see what was left unread by the first.
    startBoard({QStringLiteral("--answer-brightness")});
    openPort();
    send("90/");
    ASSERT_EQ(readAnswers(), "AC\r\n");
    send("82/40/");  // "OK" left unread
    ASSERT_TRUE(QTest::qWaitFor([&] { return transcriptLines().size() >= 4; }, 5000));
    closePort();

    openPort();
    send("91/");
    EXPECT_EQ(readAnswers(), "NP16\r\n");
    EXPECT_EQ(board.process().state(), QProcess::Running);
}

// Whatever one client leaves behind, the next one meets a board fresh from its restart, as a
// Nano is after its port is opened.
TEST_F(BoardProgram, EachClientMeetsAFreshBoard)
{
    startBoard({QStringLiteral("--answer-brightness")});
    const char *spoilers[] = {"9", "92/", "0/", "20/9/21/", "82/40/91/91/"};
    for (const char *spoiler : spoilers) {
        openPort();
        send("90/");
        ASSERT_EQ(readAnswers(), "AC\r\n") << spoiler;
        send(spoiler);
        closePort();

        openPort();
        send("90/91/");
        EXPECT_EQ(readAnswers(2), "AC\r\nNP16\r\n") << "after " << spoiler;
        closePort();
    }
    EXPECT_EQ(board.process().state(), QProcess::Running);
}

// A Nano restarts when DTR rises, on the first open of its port: a second program opening the
// port while another holds it leaves the board running, and the transcript says which was which.
TEST_F(BoardProgram, OnlyTheFirstOpenRestartsTheBoard)
{
    startBoard({QStringLiteral("--time-scale"), QStringLiteral("0.2")});
    const std::string link = linkPath().toStdString();
    // Plain opens, as any program makes them: no exclusive flag keeps the second one out.
    const int first = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.restarts() == 1; }, 5000));
    ASSERT_EQ(::write(first, "0/", 2), 2);  // an effect: its RE comes when it has played
    ASSERT_TRUE(QTest::qWaitFor([&] { return transcriptLines().size() == 1; }, 5000));

    const int second = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(second, 0);
    const auto heldOpenLines = [&] {
        QFile file(board.transcriptPath());
        return file.open(QIODevice::ReadOnly)
                   ? int(file.readAll().count(QByteArray(" ") + ClientOpens::kHeldOpenLine + '\n'))
                   : -1;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return heldOpenLines() == 1; }, 5000));
    ::close(second);

    // The effect plays on to its end for the first client.
    std::string answer;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        char bytes[16];
        const ssize_t got = ::read(first, bytes, sizeof bytes);
        if (got > 0)
            answer.append(bytes, std::size_t(got));
        return answer.find("\r\n") != std::string::npos;
    }, 10000));
    EXPECT_EQ(answer, "RE\r\n");
    EXPECT_EQ(board.restarts(), 1);
    ::close(first);

    // Nobody holds it now: the next open is a first open again.
    openPort();
    EXPECT_EQ(board.restarts(), 2);
    EXPECT_EQ(heldOpenLines(), 1);
}

// Like the Nano's EEPROM, the board keeps the strip length it was given across clients.
TEST_F(BoardProgram, TheStripLengthOutlastsTheClient)
{
    startBoard();
    openPort();
    send("92/5/");
    ASSERT_EQ(readAnswers(), "NP5\r\n");
    closePort();

    openPort();
    send("91/");
    EXPECT_EQ(readAnswers(), "NP5\r\n");
}

// Thirty frames in one write reach the board at the wire's pace: all are answered.
TEST_F(BoardProgram, ABurstOfFramesIsAnsweredInFull)
{
    startBoard();
    openPort();
    std::string burst, answers;
    for (int i = 0; i < 30; ++i) {
        burst += "21/" + std::to_string(i) + "/";
        answers += "OK\r\n";
    }
    send(burst);
    EXPECT_EQ(readAnswers(30), answers);
}

// The board keeps only a short history in memory; the transcript file keeps everything.
TEST_F(BoardProgram, TheTranscriptKeepsWhatMemoryLetsGo)
{
    startBoard();
    openPort();
    constexpr int kFrames = 400;  // 800 lines: well past what the board keeps
    for (int i = 0; i < kFrames; i += 20) {
        std::string burst;
        for (int k = i; k < i + 20; ++k)
            burst += "20/" + std::to_string(k % 256) + "/";
        send(burst);
        ASSERT_EQ(readAnswers(20).size(), 20u * 4);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return transcriptLines().size() >= 2 * kFrames; }, 5000));
    EXPECT_EQ(transcriptLines().size(), 2u * kFrames);
    const std::vector<std::string> frames = board.framesReceived();
    ASSERT_EQ(frames.size(), std::size_t(kFrames));
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(frames[i], "20/" + std::to_string(i % 256) + "/") << i;
}

TEST_F(BoardProgram, SigtermEndsCleanlyAndRemovesTheLink)
{
    startBoard();
    openPort();
    send("90/");
    ASSERT_EQ(readAnswers(), "AC\r\n");

    board.process().terminate();
    ASSERT_TRUE(board.process().waitForFinished(10000));
    EXPECT_EQ(board.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(board.process().exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(linkPath()));
    EXPECT_FALSE(QFileInfo(linkPath()).isSymLink());
}

TEST_F(BoardProgram, LeavesALiveBoardsLinkAlone)
{
    startBoard();
    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(STRIPMIXER_BOARD_PATH),
                 {QStringLiteral("--com-dir"), QString::fromStdString(comDir.path()),
                  QStringLiteral("--com"), QStringLiteral("7")});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.readAll().contains("already taken"));

    openPort();
    send("90/");
    EXPECT_EQ(readAnswers(), "AC\r\n") << "the first board still serves Com 7";
}

TEST(BoardProgramOptions, BadOptionsAreRefusedWithAMessage)
{
    const QStringList cases[] = {
        {QStringLiteral("--com"), QStringLiteral("0"), QStringLiteral("--com-dir"), QStringLiteral("/tmp")},
        {QStringLiteral("--num-pixels"), QStringLiteral("100"), QStringLiteral("--com-dir"), QStringLiteral("/tmp")},
        {QStringLiteral("--time-scale"), QStringLiteral("fast"), QStringLiteral("--com-dir"), QStringLiteral("/tmp")},
        {QStringLiteral("--no-such-option")},
    };
    for (const QStringList &arguments : cases) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(STRIPMIXER_BOARD_PATH), arguments);
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(process.readAll().startsWith("stripmixer-board: "));
    }

    QProcess help;
    help.start(QStringLiteral(STRIPMIXER_BOARD_PATH), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 0);
    const QByteArray text = help.readAllStandardOutput();
    for (const char *option : {"--com-dir", "--com", "--signature", "--silent", "--num-pixels",
                               "--time-scale", "--answer-brightness", "--transcript", "--view"})
        EXPECT_TRUE(text.contains(option)) << option;
}

}  // namespace
}  // namespace stripmixer
