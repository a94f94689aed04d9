/*
 * Implements SerialPort over BoardModels on virtual time, with one board per Com number and one
 * open handle at a time. open() restarts the board and clears the faulty line, and write() feeds
 * the board at once. read() moves the clock as the read time-outs would, either directly or
 * through readThroughLine when faults are set; readQueued() takes only what is due and leaves the
 * clock alone. Every call checks the handle first, then m_lost.
 */
#include "memory_port.h"

#include <algorithm>
#include <cerrno>

namespace stripmixer {

namespace {
constexpr double kTotalTimeout = kReadTotalTimeoutMs / 1000.0;
constexpr double kIntervalTimeout = kReadIntervalTimeoutMs / 1000.0;
}  // namespace

MemoryPort::MemoryPort(VirtualClock &clock)
    : m_clock(clock)
{
}

void MemoryPort::attach(int comNumber, BoardModel &board)
{
    // Attaching clears an open error set earlier, so the Com opens again.
    m_boards[comNumber] = &board;
    m_openErrors.erase(comNumber);
}

void MemoryPort::setOpenError(int comNumber, int error)
{
    m_openErrors[comNumber] = error;
}

void MemoryPort::setFaults(LineFaults faults)
{
    // A perfect line uses no FaultyLine at all, so reads take the direct path. emplace starts a
    // fresh line with no state.
    if (faults.any())
        m_line.emplace(faults);
    else
        m_line.reset();
}

void MemoryPort::loseDevice()
{
    if (m_openHandle == kNoPort)
        return;
    m_lost = true;
    // The handle stays open, but every use fails with EIO. Erasing the board makes a new open fail
    // with ENOENT.
    m_boards.erase(m_openCom);
}

bool MemoryPort::isStale(PortHandleType handle)
{
    // kNoPort never counts as the open handle, even while the port is closed, and every mismatch
    // is counted.
    if (handle != kNoPort && handle == m_openHandle)
        return false;
    ++m_staleUses;
    return true;
}

PortHandleType MemoryPort::open(int comNumber, int &error)
{
    error = 0;
    // Injected errors are checked first, so setOpenError after attach still fails the Com.
    if (auto it = m_openErrors.find(comNumber); it != m_openErrors.end()) {
        error = it->second;
        return kNoPort;
    }
    auto it = m_boards.find(comNumber);
    if (it == m_boards.end()) {
        error = ENOENT;
        return kNoPort;
    }
    if (m_openHandle != kNoPort) {
        // Opened exclusively: a second open, even by the same program, is refused.
        error = EBUSY;
        return kNoPort;
    }
    m_board = it->second;
    // A Nano restarts whenever its port is opened; the program meets a fresh sketch each time.
    m_board->advance(m_clock.now());
    m_board->restart();
    if (m_line)
        m_line->clear();
    // Handles count up from 3 and never repeat, so a closed handle stays stale after a reopen.
    m_openHandle = m_nextHandle++;
    m_openCom = comNumber;
    m_lost = false;
    ++m_opens;
    return m_openHandle;
}

int MemoryPort::configure(PortHandleType handle, std::uint32_t baudRate)
{
    if (isStale(handle))
        return EBADF;
    if (m_lost)
        return EIO;
    if (m_configureError != 0)
        return m_configureError;
    m_baudRate = baudRate;
    return 0;
}

int MemoryPort::setReadTimeouts(PortHandleType handle)
{
    if (isStale(handle))
        return EBADF;
    if (m_lost)
        return EIO;
    return m_timeoutsError;
}

int MemoryPort::write(PortHandleType handle, const std::uint8_t *data, std::size_t size,
                      std::size_t &written)
{
    written = 0;
    if (isStale(handle))
        return EBADF;
    if (m_lost)
        return EIO;
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    m_written += bytes;
    m_activity.push_back({m_clock.now(), true, bytes});
    // A locked-up sketch's adapter still takes the bytes; the sketch never reads them.
    const std::size_t heard = m_line ? m_line->admit(bytes) : bytes.size();
    // The board hears only the admitted prefix, yet the whole write is reported as written.
    m_board->receive(std::string_view(bytes).substr(0, heard), m_clock.now());
    if (m_line)
        m_line->noteFrames(*m_board);
    written = size;
    return 0;
}

int MemoryPort::read(PortHandleType handle, std::uint8_t *buffer, std::size_t capacity,
                     std::size_t &received)
{
    received = 0;
    if (isStale(handle))
        return EBADF;
    if (m_lost)
        return EIO;

    const double start = m_clock.now();
    const double deadline = start + kTotalTimeout;
    double end = deadline;
    double last = start;
    if (m_line) {
        received = readThroughLine(buffer, capacity, start, end);
        m_activity.push_back({start, false, std::string(reinterpret_cast<const char *>(buffer), received)});
        // The line and board are then played to the read's end, so brown-outs due in the meantime
        // happen.
        m_clock.advance(end - m_clock.now());
        m_brownOuts += m_line->pull(*m_board, m_clock.now());
        return 0;
    }
    // Takes bytes while they are due by the deadline and, once one has come, within
    // kIntervalTimeout of the last. Taking the later of start and the due time covers bytes that
    // were already due when the read began. For example, bytes due at start+a and start+b, with
    // the next one more than the interval after start+b, return two bytes.
    while (received < capacity) {
        const std::optional<double> next = m_board->nextOutputTime();
        if (!next || *next > deadline || (received > 0 && *next > last + kIntervalTimeout))
            break;
        last = std::max(start, *next);
        const std::string byte = m_board->takeOutput(last, 1);
        if (byte.empty())
            break;
        buffer[received++] = static_cast<std::uint8_t>(byte[0]);
    }
    m_activity.push_back({start, false, std::string(reinterpret_cast<const char *>(buffer), received)});
    // The clock ends where a real read would return. If the buffer is full, that is at the last
    // byte; if some bytes came, it is one interval after the last, capped by the deadline;
    // otherwise it is at the deadline.
    if (received == capacity)
        end = last;
    else if (received > 0)
        end = std::min(last + kIntervalTimeout, deadline);
    m_clock.advance(end - m_clock.now());
    m_board->advance(m_clock.now());
    return 0;
}

std::size_t MemoryPort::readThroughLine(std::uint8_t *buffer, std::size_t capacity, double start,
                                        double &end)
{
    // Steps from one thing the line or the board does to the next, under the read time-outs.
    const double deadline = start + kTotalTimeout;
    std::size_t received = 0;
    double t = start;
    double last = start;
    // Each step plays the line to t and hands over one byte. When none is due, t jumps to the next
    // event, unless that lies past the interval limit or the total limit.
    while (received < capacity) {
        m_brownOuts += m_line->pull(*m_board, t);
        const std::string byte = m_line->deliver(t, 1);
        if (!byte.empty()) {
            buffer[received++] = static_cast<std::uint8_t>(byte[0]);
            last = t;
            continue;
        }
        const double limit = received > 0 ? std::min(last + kIntervalTimeout, deadline) : deadline;
        const std::optional<double> next = m_line->nextEvent(*m_board);
        if (!next || *next > limit)
            break;
        t = std::max(t, *next);
    }
    if (received == capacity)
        end = last;
    else if (received > 0)
        end = std::min(last + kIntervalTimeout, deadline);
    else
        end = deadline;
    return received;
}

int MemoryPort::readQueued(PortHandleType handle, std::uint8_t *buffer, std::size_t capacity,
                           std::size_t &received)
{
    received = 0;
    if (isStale(handle))
        return EBADF;
    if (m_lost)
        return EIO;
    std::string bytes;
    if (m_line) {
        m_brownOuts += m_line->pull(*m_board, m_clock.now());
        // There is no waiting here: only what is due now is returned, and the clock stays put.
        bytes = m_line->deliver(m_clock.now(), capacity);
    } else {
        bytes = m_board->takeOutput(m_clock.now(), capacity);
    }
    std::copy(bytes.begin(), bytes.end(), buffer);
    received = bytes.size();
    // Unlike in read(), an empty result is not recorded.
    if (received > 0)
        m_activity.push_back({m_clock.now(), false, bytes});
    return 0;
}

void MemoryPort::close(PortHandleType handle)
{
    if (isStale(handle))
        return;
    // The board is not restarted here, and the line keeps its state until the next open clears it.
    m_openHandle = kNoPort;
    m_board = nullptr;
    m_lost = false;
    ++m_closes;
}

int MemoryPort::checkDevice(PortHandleType handle)
{
    ++m_deviceChecks;
    if (isStale(handle))
        return EBADF;
    return m_lost ? EIO : 0;
}

std::string MemoryPort::deviceName(int comNumber) const
{
    // An unknown Com number gets an empty name.
    if (m_boards.count(comNumber) || m_openErrors.count(comNumber))
        return "simulated board on Com " + std::to_string(comNumber);
    return "";
}

}  // namespace stripmixer
