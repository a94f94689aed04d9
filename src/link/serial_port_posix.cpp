#include "serial_port_posix.h"

#include "com_ports.h"
#include "usb_adapters.h"

// The kernel's own termios2 carries any baud rate (BOTHER). Its definitions clash with
// <termios.h>, so this file uses them alone and never includes <termios.h>.
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace stripmixer {

bool SystemErrors::isMissingDevice(int error)
{
    return error == ENOENT || error == ENODEV || error == ENXIO;
}

bool SystemErrors::isInUse(int error)
{
    return error == EBUSY;
}

bool SystemErrors::isPermissionDenied(int error)
{
    return error == EACCES || error == EPERM;
}

bool SystemErrors::isDeviceGone(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// Linux's major number of /dev/tty, /dev/console and /dev/ptmx (TTYAUX_MAJOR).
constexpr unsigned kAliasTerminalsMajor = 5;

// poll() counts whole milliseconds: round up so a wait never ends before its deadline.
int millisecondsUntil(SteadyClock::time_point deadline)
{
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Raw bytes both ways as cfmakeraw() sets them, 8N1, no flow control, and reads that return at
// once (read() keeps the time-outs itself with poll()).
void makeRaw(termios2 &settings)
{
    settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                          IXOFF | IXANY | INPCK);
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
}

bool isTerminal(int fd)
{
    termios2 settings{};
    return ::ioctl(fd, TCGETS2, &settings) == 0;
}

// Everything open() and probe() check before opening: the node is there and is a terminal of
// its own. 0, or the error number.
int checkNode(const std::string &path, struct stat &info)
{
    if (path.empty())
        return ENOENT;
    // The start-up probe asks for 255 ports: most have no device, and a stat costs far less
    // than an open.
    if (::stat(path.c_str(), &info) != 0)
        return errno;
    if (!S_ISCHR(info.st_mode))
        return ENODEV;
    // /dev/tty, /dev/console and /dev/ptmx stand for other terminals: no serial line of their
    // own, and every open of the multiplexer would make a new pseudo-terminal.
    if (major(info.st_rdev) == kAliasTerminalsMajor)
        return ENODEV;
    return 0;
}

enum class LockTable { Free, Locked, Unknown };

// Whether some process holds a lock on the file `info` describes, from the kernel's table of
// locks: no need to open the device to learn it.
LockTable lockedFiles(const struct stat &info)
{
    std::ifstream table("/proc/locks");
    if (!table)
        return LockTable::Unknown;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:3 0 EOF", the file as major:minor (hex):inode;
    // "1: -> FLOCK ..." for a process waiting for that lock.
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string field;
        std::vector<std::string> words;
        while (fields >> field)
            if (field != "->")
                words.push_back(field);
        if (words.size() >= 6 && words[1] == "FLOCK" && words[5] == wanted)
            return LockTable::Locked;
    }
    return LockTable::Free;
}

}  // namespace

PosixSerialPort::PosixSerialPort(std::string comDir)
    : m_useEnvironment(false), m_comDir(std::move(comDir))
{
}

std::string PosixSerialPort::devicePath(int comNumber) const
{
    return m_useEnvironment ? comDevicePath(comNumber) : comDevicePath(comNumber, m_comDir);
}

PortHandleType PosixSerialPort::open(int comNumber, int &error)
{
    error = 0;
    const std::string path = devicePath(comNumber);
    struct stat info{};
    if ((error = checkNode(path, info)) != 0)
        return kNoPort;
    // A port another program has locked is not even opened: that open alone could disturb it.
    if (lockedFiles(info) == LockTable::Locked) {
        error = EBUSY;
        return kNoPort;
    }

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A serial node without a UART behind it (most of /dev/ttyS*) refuses with EIO.
        error = errno == EIO ? ENODEV : errno;
        return kNoPort;
    }
    if (!isTerminal(fd)) {
        ::close(fd);
        error = ENODEV;
        return kNoPort;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        ::close(fd);
        error = lockError == EWOULDBLOCK ? EBUSY : lockError;
        return kNoPort;
    }
    // Also keep out programs that do not take the lock; not every tty supports it.
    ::ioctl(fd, TIOCEXCL);
    // A freshly opened port starts empty, as it does on real hardware: a pseudo-terminal keeps
    // whatever was written to it while nobody listened.
    ::ioctl(fd, TCFLSH, TCIOFLUSH);
    return fd;
}

int PosixSerialPort::probe(int comNumber)
{
    const std::string path = devicePath(comNumber);
    struct stat info{};
    if (const int error = checkNode(path, info))
        return error;
    const LockTable locks = lockedFiles(info);
    if (locks == LockTable::Locked)
        return EBUSY;
    if (::access(path.c_str(), R_OK | W_OK) != 0)
        return errno;
    // sysfs names a USB adapter without its port being opened: opening it would raise DTR and
    // restart the board behind it.
    if (usbSerialIdentity(path, sysfsRoot(), udevDataFolder()))
        return 0;

    // Opened only to see that it opens, and no more than that needs: read-only, O_NONBLOCK so
    // that no modem line is waited for, and neither a flush nor a setting, so that the bytes
    // another program has on their way stay there.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EIO ? ENODEV : errno;
    int error = isTerminal(fd) ? 0 : ENODEV;
    // Without the lock table, the lock itself says whether another program holds the port.
    if (error == 0 && locks == LockTable::Unknown && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno == EWOULDBLOCK ? EBUSY : 0;
    ::close(fd);
    return error;
}

int PosixSerialPort::configure(PortHandleType handle, std::uint32_t baudRate)
{
    if (handle < 0)
        return EBADF;
    if (baudRate == 0)
        return EINVAL;  // rate 0 means "hang up" to the kernel

    termios2 settings{};
    if (::ioctl(handle, TCGETS2, &settings) != 0)
        return errno;

    makeRaw(settings);
    // The rate given as a number rather than a B-constant.
    settings.c_cflag &= ~(CBAUD | CIBAUD);
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = baudRate;
    settings.c_ospeed = baudRate;
    if (::ioctl(handle, TCSETS2, &settings) != 0)
        return errno;

    // A UART that cannot make the rate silently takes the nearest it can. Within 3% the board
    // still understands it; further off, say so instead of talking past each other.
    termios2 applied{};
    if (::ioctl(handle, TCGETS2, &applied) != 0)
        return errno;
    const double ratio = static_cast<double>(applied.c_ospeed) / baudRate;
    if (ratio < 0.97 || ratio > 1.03)
        return EINVAL;
    return 0;
}

int PosixSerialPort::setReadTimeouts(PortHandleType handle)
{
    if (handle < 0)
        return EBADF;
    // Raw again, whatever the rate setting did: a port whose rate was refused must still not
    // echo, translate line ends or wait for whole lines. The rate itself is left alone.
    termios2 settings{};
    if (::ioctl(handle, TCGETS2, &settings) != 0)
        return errno;
    makeRaw(settings);
    if (::ioctl(handle, TCSETS2, &settings) != 0)
        return errno;

    // A USB adapter otherwise holds what the board sent for its latency timer (16 ms on FTDI
    // chips) before handing it over. Pseudo-terminals and many drivers refuse: that only costs
    // time, so a refusal is not worth a word.
    int flags = 0;
    if (serialFlags(handle, flags) == 0 && !(flags & ASYNC_LOW_LATENCY)
        && setSerialFlags(handle, flags | ASYNC_LOW_LATENCY) == 0)
        m_lowLatencySetOn = handle;
    return 0;
}

int PosixSerialPort::serialFlags(int fd, int &flags)
{
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return errno;
    flags = serial.flags;
    return 0;
}

int PosixSerialPort::setSerialFlags(int fd, int flags)
{
    // The driver's other settings go back as they came.
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return errno;
    serial.flags = flags;
    return ::ioctl(fd, TIOCSSERIAL, &serial) == 0 ? 0 : errno;
}

int PosixSerialPort::write(PortHandleType handle, const std::uint8_t *data, std::size_t size,
                           std::size_t &written)
{
    written = 0;
    if (handle < 0)
        return EBADF;

    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    bool wokenForRoom = false;
    while (written < size) {
        const ssize_t count = ::write(handle, data + written, size - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            wokenForRoom = false;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return errno;

        // Woken for room that was not there: pace the retries rather than spin.
        if (wokenForRoom)
            ::poll(nullptr, 0, 1);
        // The output queue is full: wait for room, but not for ever.
        wokenForRoom = true;
        pollfd entry{handle, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno != EINTR)
            return errno;
        if (ready == 0)
            return ETIMEDOUT;
        if (entry.revents & (POLLERR | POLLHUP | POLLNVAL))
            return EIO;
    }
    return 0;
}

int PosixSerialPort::read(PortHandleType handle, std::uint8_t *buffer, std::size_t capacity,
                          std::size_t &received)
{
    received = 0;
    if (handle < 0)
        return EBADF;

    // Up to kReadTotalTimeoutMs for the whole read, and kReadIntervalTimeoutMs after each byte.
    const auto totalDeadline =
        SteadyClock::now() + std::chrono::milliseconds(kReadTotalTimeoutMs);
    auto deadline = totalDeadline;
    while (received < capacity) {
        pollfd entry{handle, POLLIN, 0};
        const int ready = ::poll(&entry, 1, millisecondsUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return received > 0 ? 0 : errno;
        }
        if (ready == 0)
            break;
        // A handle that names no open file can never be read again: the same as a lost device.
        if (entry.revents & POLLNVAL)
            return received > 0 ? 0 : EIO;

        // Read even on a hang-up: bytes that came before it are still queued.
        const ssize_t count = ::read(handle, buffer + received, capacity - received);
        if (count > 0) {
            received += static_cast<std::size_t>(count);
            deadline = std::min(totalDeadline, SteadyClock::now() +
                                                   std::chrono::milliseconds(kReadIntervalTimeoutMs));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // With VMIN 0 the tty answers "nothing" with 0 rather than EAGAIN; only a hang-up
        // makes that the end of the line.
        if (count == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            if (entry.revents & (POLLHUP | POLLERR))
                return received > 0 ? 0 : EIO;
            break;  // woken for nothing: end here rather than spin on it
        }
        // Hand over what came first; the next read reports the failure.
        return received > 0 ? 0 : errno;
    }
    return 0;
}

int PosixSerialPort::readQueued(PortHandleType handle, std::uint8_t *buffer, std::size_t capacity,
                                std::size_t &received)
{
    received = 0;
    if (handle < 0)
        return EBADF;
    // The descriptor never blocks and VMIN is 0: a read takes what is queued and returns.
    while (received < capacity) {
        const ssize_t count = ::read(handle, buffer + received, capacity - received);
        if (count > 0) {
            received += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        return received > 0 ? 0 : errno;
    }
    return 0;
}

void PosixSerialPort::close(PortHandleType handle)
{
    if (handle < 0)
        return;
    // The adapter stays in low latency after the close (the flag belongs to the port), and the
    // next program may rely on its own timing: leave it as it was found.
    if (handle == m_lowLatencySetOn) {
        m_lowLatencySetOn = -1;
        int flags = 0;
        if (serialFlags(handle, flags) == 0 && (flags & ASYNC_LOW_LATENCY))
            setSerialFlags(handle, flags & ~ASYNC_LOW_LATENCY);
    }
    // The exclusive flag belongs to the tty, not to this descriptor: give it back.
    ::ioctl(handle, TIOCNXCL);
    ::close(handle);
}

int PosixSerialPort::checkDevice(PortHandleType handle)
{
    if (handle < 0)
        return EBADF;
    // No events asked for: poll() still reports a hang-up or an error, and nothing is read.
    pollfd entry{handle, 0, 0};
    int ready;
    do
        ready = ::poll(&entry, 1, 0);
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return errno;
    if (entry.revents & (POLLHUP | POLLERR | POLLNVAL))
        return EIO;
    return 0;
}

std::string PosixSerialPort::deviceName(int comNumber) const
{
    const std::string path = devicePath(comNumber);
    if (path.empty())
        return {};

    // A COM folder entry is usually a link: the device it names tells the user more.
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return path;
    target[length] = '\0';
    if (target[0] == '/')
        return target;
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string result = resolved;
    std::free(resolved);
    return result;
}

}  // namespace stripmixer
