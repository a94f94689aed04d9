/*
 * Reads Windows' registry list of serial ports and lets a caller wait for changes to it.
 * announcedComPorts opens the SERIALCOMM key, walks its string values and keeps those whose data
 * is a COM name, keyed by number. ComPortMapNotice holds an auto-reset event and a KEY_NOTIFY
 * handle on DEVICEMAP. The constructor arms the first notification; after each wait the caller
 * must call arm again, because each request is signalled only once.
 */
#include "com_port_map_win32.h"

#include "com_ports.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwctype>
#include <vector>

namespace stripmixer {

namespace {

constexpr wchar_t kDeviceMap[] = L"HARDWARE\\DEVICEMAP";
constexpr wchar_t kSerialComm[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

std::string narrow(const wchar_t *text, std::size_t length)
{
    std::string out;
    // Copies up to `length` characters, stopping early at a zero; any character outside ASCII
    // becomes '?', so the name stays readable but is not exact.
    for (std::size_t i = 0; i < length && text[i]; ++i)
        out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

// "COM7" -> 7; 0 for anything else.
int comNumberOf(const wchar_t *name)
{
    if (std::towupper(name[0]) != L'C' || std::towupper(name[1]) != L'O' || std::towupper(name[2]) != L'M')
        return 0;
    int number = 0;
    const wchar_t *digit = name + 3;
    // The loop stops once the number passes kLastComNumber, so a long run of digits cannot
    // overflow.
    for (; *digit >= L'0' && *digit <= L'9' && number <= kLastComNumber; ++digit)
        number = number * 10 + (*digit - L'0');
    // Rejects "COM" with no digits, trailing characters ("COM7x" stops at 'x') and numbers out of
    // range; "com7" passes as 7, since letters are compared upper-cased.
    if (digit == name + 3 || *digit != L'\0' || number < kFirstComNumber || number > kLastComNumber)
        return 0;
    return number;
}

}  // namespace

std::map<int, std::string> announcedComPorts()
{
    std::map<int, std::string> ports;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return ports;
    DWORD values = 0;
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                           &longestName, &longestData, nullptr, nullptr)
        == ERROR_SUCCESS) {
        // The reported longest lengths leave out the terminating zero, so two spare characters are
        // added to each buffer.
        std::vector<wchar_t> name(longestName + 2);
        std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 2);
        for (DWORD i = 0; i < values; ++i) {
            // RegEnumValueW overwrites the length with what it read, so it is reset for every
            // value.
            DWORD nameLength = static_cast<DWORD>(name.size());
            // One character short of the buffer: the data may come without its terminating zero.
            DWORD dataSize = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
            DWORD type = 0;
            // Zero-filling first keeps the data terminated even when the stored string has no zero
            // of its own.
            std::fill(data.begin(), data.end(), L'\0');
            if (::RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type,
                                reinterpret_cast<BYTE *>(data.data()), &dataSize)
                    != ERROR_SUCCESS
                || type != REG_SZ)
                continue;
            // Values that are not a COM name are skipped; a later value with the same number
            // replaces an earlier one.
            if (const int number = comNumberOf(data.data()))
                ports[number] = narrow(name.data(), nameLength);
        }
    }
    ::RegCloseKey(key);
    return ports;
}

ComPortMapNotice::ComPortMapNotice()
{
    // Auto-reset (FALSE) and initially unset, so a single wait consumes each signal.
    m_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HKEY key = nullptr;
    if (m_event && ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceMap, 0, KEY_NOTIFY, &key) == ERROR_SUCCESS)
        m_key = key;
    // When the first request fails the key is closed, so isValid reports false and the event never
    // fires.
    if (m_key && !arm()) {
        ::RegCloseKey(static_cast<HKEY>(m_key));
        m_key = nullptr;
    }
}

ComPortMapNotice::~ComPortMapNotice()
{
    if (m_key)
        ::RegCloseKey(static_cast<HKEY>(m_key));
    if (m_event)
        ::CloseHandle(m_event);
}

bool ComPortMapNotice::arm()
{
    if (!m_key)
        return false;
    // TRUE for the subtree makes SERIALCOMM changes count; the final TRUE makes the call return at
    // once and set the event later.
    return ::RegNotifyChangeKeyValue(static_cast<HKEY>(m_key), TRUE,
                                     REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, m_event, TRUE)
           == ERROR_SUCCESS;
}

}  // namespace stripmixer
