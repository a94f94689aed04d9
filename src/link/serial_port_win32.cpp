#include "serial_port_win32.h"

#include "com_ports.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

namespace stripmixer {

// A port in use and a port that has just been unplugged both answer "access denied"; which one
// is meant depends on whether the port was open already.
bool SystemErrors::isMissingDevice(int error)
{
    return error == ERROR_FILE_NOT_FOUND;
}

// Serial drivers refuse a second open with "access denied"; a port that is a shared device or
// file says "sharing violation", which means the same.
bool SystemErrors::isInUse(int error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

bool SystemErrors::isPermissionDenied(int)
{
    return false;  // a COM port has no permissions of its own; refusal means "in use"
}

bool SystemErrors::isDeviceGone(int error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:  // the line hung up under the port (a USB adapter pulled out)
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_OPERATION_ABORTED:  // a driver cancelling what was under way as its device left
        return true;
    default:
        return false;
    }
}

namespace {

// Windows keeps handles within 32 bits so that they can cross between 32- and 64-bit code.
HANDLE toHandle(PortHandleType handle)
{
    return LongToHandle(static_cast<long>(handle));
}

PortHandleType fromHandle(HANDLE handle)
{
    return static_cast<PortHandleType>(HandleToLong(handle));
}

int lastError()
{
    return static_cast<int>(::GetLastError());
}

// Binary mode, 8N1, and every kind of flow control, checking and substitution off.
void makeRaw(DCB &dcb)
{
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.fDummy2 = 0;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
}

}  // namespace

PortHandleType Win32SerialPort::open(int comNumber, int &error)
{
    error = 0;
    const std::string path = comDevicePath(comNumber);
    if (path.empty()) {
        error = ERROR_FILE_NOT_FOUND;
        return kNoPort;
    }
    const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = lastError();
        return kNoPort;
    }
    return fromHandle(handle);
}

int Win32SerialPort::configure(PortHandleType handle, std::uint32_t baudRate)
{
    if (handle == kNoPort)
        return ERROR_INVALID_HANDLE;
    if (baudRate == 0)
        return ERROR_INVALID_PARAMETER;

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(toHandle(handle), &dcb))
        return lastError();
    dcb.BaudRate = baudRate;
    makeRaw(dcb);
    if (!::SetCommState(toHandle(handle), &dcb))
        return lastError();
    return 0;
}

int Win32SerialPort::setReadTimeouts(PortHandleType handle)
{
    if (handle == kNoPort)
        return ERROR_INVALID_HANDLE;
    // 8N1 without flow control again, whatever the rate setting did: a port whose rate was
    // refused must not keep the parity or handshake the system left on it. The rate stays.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(toHandle(handle), &dcb))
        return lastError();
    makeRaw(dcb);
    if (!::SetCommState(toHandle(handle), &dcb))
        return lastError();

    COMMTIMEOUTS timeouts{};
    if (!::GetCommTimeouts(toHandle(handle), &timeouts))
        return lastError();
    timeouts.ReadIntervalTimeout = kReadIntervalTimeoutMs;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = kReadTotalTimeoutMs;
    // The system's own write time-outs are often none at all: a stalled adapter would then hold
    // WriteFile, and the window with it, for good.
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!::SetCommTimeouts(toHandle(handle), &timeouts))
        return lastError();
    return 0;
}

int Win32SerialPort::write(PortHandleType handle, const std::uint8_t *data, std::size_t size,
                           std::size_t &written)
{
    written = 0;
    if (handle == kNoPort)
        return ERROR_INVALID_HANDLE;
    while (written < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - written, 0x10000));
        DWORD count = 0;
        if (!::WriteFile(toHandle(handle), data + written, chunk, &count, nullptr))
            return lastError();
        written += count;
        // The write time-out ends WriteFile "successfully" with less written: one more try would
        // wait as long again.
        if (count < chunk)
            return ERROR_TIMEOUT;
    }
    return 0;
}

int Win32SerialPort::read(PortHandleType handle, std::uint8_t *buffer, std::size_t capacity,
                          std::size_t &received)
{
    received = 0;
    if (handle == kNoPort)
        return ERROR_INVALID_HANDLE;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, 0x10000));
    DWORD count = 0;
    const BOOL ok = ::ReadFile(toHandle(handle), buffer, wanted, &count, nullptr);
    received = count;
    return ok ? 0 : lastError();
}

int Win32SerialPort::readQueued(PortHandleType handle, std::uint8_t *buffer, std::size_t capacity,
                                std::size_t &received)
{
    received = 0;
    if (handle == kNoPort)
        return ERROR_INVALID_HANDLE;
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(toHandle(handle), &errors, &status))
        return lastError();
    // No more than the queue holds, so the read time-outs never come into it.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, status.cbInQue));
    if (wanted == 0)
        return 0;
    DWORD count = 0;
    const BOOL ok = ::ReadFile(toHandle(handle), buffer, wanted, &count, nullptr);
    received = count;
    return ok ? 0 : lastError();
}

void Win32SerialPort::close(PortHandleType handle)
{
    if (handle != kNoPort)
        ::CloseHandle(toHandle(handle));
}

int Win32SerialPort::checkDevice(PortHandleType handle)
{
    if (handle == kNoPort)
        return ERROR_INVALID_HANDLE;
    // Reads only the port's error flags and queue sizes; fails once the device has gone.
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(toHandle(handle), &errors, &status))
        return lastError();
    return 0;
}

std::string Win32SerialPort::deviceName(int comNumber) const
{
    // As Device Manager and every other program name it: "COM7", not the device path.
    if (comDevicePath(comNumber).empty())
        return {};
    return "COM" + std::to_string(comNumber);
}

}  // namespace stripmixer
