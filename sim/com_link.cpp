#include "com_link.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace stripmixer {

namespace {

std::string systemError(const std::string &what, int error)
{
    return what + ": " + std::strerror(error);
}

std::string readLink(const std::string &path)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    return length < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

PseudoTerminal::~PseudoTerminal()
{
    close();
}

void PseudoTerminal::close()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
    m_slavePath.clear();
}

bool PseudoTerminal::open(std::string &error)
{
    close();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0) {
        error = systemError("Cannot open a pseudo-terminal", errno);
        return false;
    }
    char name[PATH_MAX];
    int failed = 0;
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        failed = errno;
    else
        failed = ::ptsname_r(m_master, name, sizeof name);  // its error number, not errno
    if (failed != 0) {
        error = systemError("Cannot prepare the pseudo-terminal", failed);
        close();
        return false;
    }
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        error = systemError("Cannot open " + std::string(name), errno);
        close();
        return false;
    }
    m_slavePath = name;
    // Raw like a serial line: no echo, no CR/NL translation, nothing held back for lines.
    termios settings{};
    if (::tcgetattr(m_slave, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::cfsetspeed(&settings, B115200);
        ::tcsetattr(m_slave, TCSANOW, &settings);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    return true;
}

bool ComLink::publish(const std::string &comDir, int comNumber, const std::string &device,
                      std::string &error)
{
    remove();
    if (::mkdir(comDir.c_str(), 0755) != 0 && errno != EEXIST) {
        error = systemError("Cannot create the folder " + comDir, errno);
        return false;
    }
    const std::string link = comDir + "/com" + std::to_string(comNumber);
    struct stat info{};
    if (::lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            error = link + " exists and is not a link: not touching it";
            return false;
        }
        // A link naming a device that is still there belongs to another board, unless the
        // device is ours: the terminal number of a board killed before it could remove its link
        // may since have come back to us.
        struct stat target{};
        const std::string current = readLink(link);
        if (::stat(link.c_str(), &target) == 0 && current != device) {
            error = "Com " + std::to_string(comNumber) + " is already taken: " + link + " -> "
                    + current;
            return false;
        }
    }
    // Renamed into place, so a stale link is replaced without a moment in which Com N is missing.
    const std::string temporary = link + ".new" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(device.c_str(), temporary.c_str()) != 0) {
        error = systemError("Cannot create the link " + link, errno);
        return false;
    }
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        error = systemError("Cannot create the link " + link, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    m_path = link;
    m_device = device;
    return true;
}

void ComLink::remove()
{
    if (m_path.empty())
        return;
    if (readLink(m_path) == m_device)
        ::unlink(m_path.c_str());
    m_path.clear();
    m_device.clear();
}

}  // namespace stripmixer
