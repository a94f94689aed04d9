// The terminal and the comN link both simulated boards serve on: real pseudo-terminals, links in
// a temporary folder.

#include "com_link.h"
#include "pty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace stripmixer {
namespace {

using test::ComDir;
using test::PtyPair;

// Gives the link's target, or an empty string when the path is missing or not a symlink; the
// string is built from the returned length, since readlink adds no terminating NUL.
std::string readLink(const std::string &path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return length < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

// A missing file leaves the stream failed, so the result is empty rather than an error.
std::string fileText(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The error_code overload turns a missing or unreadable folder into an empty set instead of an
// exception.
std::set<std::string> entries(const std::string &folder)
{
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

// Up to `count` bytes from `fd`, waiting a second at most for each.
std::string readSome(int fd, std::size_t count)
{
    std::string bytes;
    // Stops short of `count` when a poll waits a full second with nothing to read, or when read
    // reports end or error; callers compare the result to what they expect, so a short read shows
    // as a mismatch.
    while (bytes.size() < count) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 1000) <= 0)
            break;
        char buffer[64];
        // Capping the read at what is still wanted leaves any later bytes in the terminal for the
        // next reader.
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

TEST(PseudoTerminal, PassesBytesUnchangedAndStaysUpBetweenClients)
{
    PseudoTerminal terminal;
    std::string error;
    ASSERT_TRUE(terminal.open(error)) << error;
    // rfind with a start of 0 is a prefix test: the slave path must begin with /dev/pts/.
    EXPECT_EQ(terminal.slavePath().rfind("/dev/pts/", 0), 0u) << terminal.slavePath();

    // A client that has not configured the port yet: CR, LF, ^C and a high byte pass as they are.
    const std::string frame("90/\r\n\x03\xff", 7);
    // Both strings are built with explicit lengths, so the NUL in the answer is kept as data
    // rather than ending the literal.
    const std::string answer("AC\r\n\x00\x80", 6);
    const int client = ::open(terminal.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(client, 0) << std::strerror(errno);
    ASSERT_EQ(::write(client, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    EXPECT_EQ(readSome(terminal.master(), frame.size()), frame);
    ASSERT_EQ(::write(terminal.master(), answer.data(), answer.size()),
              static_cast<ssize_t>(answer.size()));
    EXPECT_EQ(readSome(client, answer.size()), answer);
    ::close(client);

    // With the client gone the board's side neither blocks nor sees a hang-up.
    pollfd entry{terminal.master(), POLLIN, 0};
    // A zero timeout makes poll return at once; 0 means neither POLLIN nor POLLHUP was raised
    // after the client closed.
    EXPECT_EQ(::poll(&entry, 1, 0), 0) << "revents " << entry.revents;
    char byte;
    // The test needs the master to be non-blocking: with nothing pending, read fails with EAGAIN
    // instead of waiting.
    EXPECT_EQ(::read(terminal.master(), &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
}

// What is at DIR/com7 before a board publishes its terminal there.
enum class Before { NoFolder, NoLink, GoneTerminal, OwnTerminal, LiveTerminal, PlainFile, Folder, FolderIsAFile };

// One row per situation; `published` is the result publish is expected to give.
struct PublishCase {
    const char *name;
    Before before;
    bool published;
};

TEST(ComLinkPublish, ReplacesOnlyAStaleLink)
{
    const PublishCase cases[] = {
        {"no folder yet", Before::NoFolder, true},
        {"no link yet", Before::NoLink, true},
        {"a link to a terminal that is gone", Before::GoneTerminal, true},
        {"a link left naming a number that came back as ours", Before::OwnTerminal, true},
        {"a link to another board's live terminal", Before::LiveTerminal, false},
        {"a plain file", Before::PlainFile, false},
        {"a folder", Before::Folder, false},
        {"the folder's place taken by a file", Before::FolderIsAFile, false},
    };
    for (const PublishCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own scratch folder, so a link left by one case cannot affect the
        // next.
        ComDir scratch;
        ASSERT_FALSE(scratch.path().empty());
        // ComDir does not create the coms subfolder; in the NoFolder case publish has to make it.
        const std::string dir = scratch.path() + "/coms";
        const std::string link = dir + "/com7";
        PseudoTerminal ours;
        std::string error;
        ASSERT_TRUE(ours.open(error)) << error;

        std::optional<PtyPair> other;
        std::string planted;  // where the link there before pointed
        if (c.before == Before::FolderIsAFile) {
            // A file where the folder belongs makes creating the link inside it fail with ENOTDIR.
            std::ofstream(dir) << "not a folder";
        } else if (c.before != Before::NoFolder) {
            ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        }
        switch (c.before) {
        case Before::GoneTerminal: {
            {
                const PtyPair gone;
                planted = gone.slavePath();
            }
            ASSERT_FALSE(std::filesystem::exists(planted)) << planted << " came back meanwhile";
            break;
        }
        case Before::OwnTerminal:
            // The link already names the very terminal being published; publish must accept it.
            planted = ours.slavePath();
            break;
        case Before::LiveTerminal:
            // Held in `other` until the iteration ends, so the terminal is still live while
            // publish runs.
            other.emplace();
            ASSERT_TRUE(other->isOpen());
            planted = other->slavePath();
            break;
        case Before::PlainFile:
            std::ofstream(link) << "keep me";
            break;
        case Before::Folder:
            ASSERT_EQ(::mkdir(link.c_str(), 0755), 0);
            break;
        default:
            break;
        }
        // Only GoneTerminal, OwnTerminal and LiveTerminal set `planted`, so only those cases get a
        // symlink.
        if (!planted.empty()) {
            ASSERT_EQ(::symlink(planted.c_str(), link.c_str()), 0);
        }

        ComLink com;
        error.clear();
        EXPECT_EQ(com.publish(dir, 7, ours.slavePath(), error), c.published) << error;
        if (c.published) {
            EXPECT_EQ(com.path(), link);
            EXPECT_EQ(readLink(link), ours.slavePath());
            // No temporary or second name may remain beside com7.
            EXPECT_EQ(entries(dir), std::set<std::string>{"com7"}) << "nothing else left behind";
            continue;
        }
        EXPECT_TRUE(com.path().empty());
        switch (c.before) {
        case Before::LiveTerminal:
            EXPECT_EQ(error, "Com 7 is already taken: " + link + " -> " + planted);
            EXPECT_EQ(readLink(link), planted) << "left as it was";
            break;
        case Before::PlainFile:
            EXPECT_EQ(error, link + " exists and is not a link: not touching it");
            EXPECT_EQ(fileText(link), "keep me");
            break;
        case Before::Folder:
            EXPECT_EQ(error, link + " exists and is not a link: not touching it");
            EXPECT_TRUE(std::filesystem::is_directory(link));
            break;
        case Before::FolderIsAFile:
            // FolderIsAFile fails when creating the link, not the folder, because the folder's
            // path already exists.
            EXPECT_EQ(error, "Cannot create the link " + link + ": " + std::strerror(ENOTDIR));
            EXPECT_EQ(fileText(dir), "not a folder");
            break;
        default:
            break;
        }
        // Here `dir` is a file, so listing it as a folder would give nothing to compare.
        if (c.before != Before::FolderIsAFile) {
            EXPECT_EQ(entries(dir), std::set<std::string>{"com7"}) << "nothing else left behind";
        }
    }
}

TEST(ComLinkPublish, AFolderThatCannotBeMadeIsSaid)
{
    ComDir scratch;
    // The parent "missing" does not exist, and publish is expected not to create parents: it
    // reports ENOENT and leaves no folder.
    const std::string dir = scratch.path() + "/missing/coms";
    ComLink com;
    std::string error;
    EXPECT_FALSE(com.publish(dir, 7, "/dev/null", error));
    EXPECT_EQ(error, "Cannot create the folder " + dir + ": " + std::strerror(ENOENT));
    EXPECT_FALSE(std::filesystem::exists(dir));
}

// What has become of DIR/com7 by the time the board that published it ends.
enum class After { StillOurs, TakenOver, ReplacedByAFile, Gone };

struct RemoveCase {
    const char *name;
    After after;
    // When true, com goes out of scope without remove, so the destructor's cleanup is what gets
    // checked.
    bool byDestructor;
};

TEST(ComLinkRemove, RemovesTheLinkOnlyWhileItIsStillOurs)
{
    const RemoveCase cases[] = {
        {"still ours, removed", After::StillOurs, false},
        {"still ours, the board just goes", After::StillOurs, true},
        {"another board took the number over", After::TakenOver, false},
        {"another board took it over, this one just goes", After::TakenOver, true},
        {"replaced by a file", After::ReplacedByAFile, false},
        {"removed by someone else", After::Gone, false},
    };
    for (const RemoveCase &c : cases) {
        SCOPED_TRACE(c.name);
        ComDir dir;
        ASSERT_FALSE(dir.path().empty());
        const std::string link = dir.path() + "/com7";
        PseudoTerminal ours;
        PtyPair other;
        std::string error;
        ASSERT_TRUE(ours.open(error)) << error;
        ASSERT_TRUE(other.isOpen());
        {
            ComLink com;
            ASSERT_TRUE(com.publish(dir.path(), 7, ours.slavePath(), error)) << error;
            switch (c.after) {
            case After::TakenOver:
                // The com7 link is repointed to the other terminal, as a second board would do.
                ASSERT_TRUE(dir.link(7, other.slavePath()));
                break;
            case After::ReplacedByAFile:
                dir.unlink(7);
                std::ofstream(link) << "keep me";
                break;
            case After::Gone:
                dir.unlink(7);
                break;
            default:
                break;
            }
            if (!c.byDestructor) {
                // After remove the path is cleared whether or not the link was actually deleted.
                com.remove();
                EXPECT_TRUE(com.path().empty());
            }
        }
        switch (c.after) {
        case After::StillOurs:
        case After::Gone:
            // symlink_status does not follow the link, so even a dangling com7 would count as
            // existing here.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
            break;
        case After::TakenOver:
            // A link that names another terminal must survive both remove and the destructor.
            EXPECT_EQ(readLink(link), other.slavePath());
            break;
        case After::ReplacedByAFile:
            EXPECT_EQ(fileText(link), "keep me");
            break;
        }
    }
}

}  // namespace
}  // namespace stripmixer
