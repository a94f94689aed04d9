// stripmixer-simavr's comN link: taken over from a host killed before it could remove it, and
// left alone at the end once another board has taken the number.

#include "pty.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace stripmixer::test {
namespace {

std::string readLink(const std::string &path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return length < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

TEST(SimavrLink, ReplacesAStaleLinkAndLeavesOneTakenOverSinceAtTheEnd)
{
    ComDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string link = dir.path() + "/com7";
    // "stripmixer-simavr: Com 7 is /dev/pts/N (DIR/com7)" once the link is made.
    const QRegularExpression up(QStringLiteral("Com 7 is (\\S+) \\("));
    QProcess simavr;
    QRegularExpressionMatch match;
    std::string stale, refused;
    // The stale link names a terminal whose number is free again: the host's own terminal is
    // likely to get it. A program beside this one (other tests run in parallel) may take the
    // number first, and then the link is rightly refused as taken: the case is made again, a
    // few times at most, with another number.
    for (int attempt = 1; attempt <= 5 && !match.hasMatch(); ++attempt) {
        {
            const PtyPair gone;
            ASSERT_TRUE(gone.isOpen());
            stale = gone.slavePath();
        }
        ASSERT_TRUE(dir.link(7, stale));
        simavr.setProcessChannelMode(QProcess::SeparateChannels);
        simavr.start(QStringLiteral(STRIPMIXER_SIMAVR_PATH),
                     {QStringLiteral("--com-dir"), QString::fromStdString(dir.path()),
                      QStringLiteral("--com"), QStringLiteral("7")});
        ASSERT_TRUE(simavr.waitForStarted(10000));
        QByteArray said;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                said += simavr.readAllStandardOutput();
                match = up.match(QString::fromLocal8Bit(said));
                return match.hasMatch() || simavr.state() == QProcess::NotRunning;
            },
            10000));
        if (match.hasMatch())
            break;
        ASSERT_TRUE(simavr.waitForFinished(10000));
        refused = simavr.readAllStandardError().toStdString();
        // The host has gone with its own terminal; a terminal still there is another program's.
        const bool takenBeside = QFileInfo::exists(QString::fromStdString(stale));
        ASSERT_TRUE(takenBeside) << "stale link " << stale << ": " << refused;
        std::printf("%s was taken by another program meanwhile; again (%d)\n", stale.c_str(), attempt);
        dir.unlink(7);
    }
    ASSERT_TRUE(match.hasMatch()) << "stale link " << stale << ": " << refused;
    const std::string device = match.captured(1).toStdString();
    EXPECT_EQ(readLink(link), device);

    // Another board takes Com 7 over; this host, ending, must not take it away from it.
    const PtyPair other;
    ASSERT_TRUE(other.isOpen());
    ASSERT_TRUE(dir.link(7, other.slavePath()));
    simavr.terminate();
    ASSERT_TRUE(simavr.waitForFinished(10000));
    EXPECT_EQ(simavr.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(simavr.exitCode(), 0) << simavr.readAllStandardError().toStdString();
    EXPECT_EQ(readLink(link), other.slavePath());
}

}  // namespace
}  // namespace stripmixer::test
