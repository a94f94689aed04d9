// What is behind each COM port on Windows, as SetupAPI describes it: the name Device Manager
// shows, the maker, the USB ids and serial number. Nothing here opens or waits on a port.

#include "port_details.h"
#include "windows_device_ids.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <cfgmgr32.h>
#include <setupapi.h>

#include <QSet>

#include <vector>

namespace stripmixer {

namespace {

// The device classes whose members have COM ports: "Ports (COM & LPT)" and modems (some USB
// CDC boards install as one).
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID kModemClass = {0x4d36e96d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// The window's name for a port, "COM7", as Win32SerialPort::deviceName gives it.
QString portLocation(const QString &portName)
{
    return portName.trimmed().toUpper();
}

bool isComName(const QString &name)
{
    if (!name.startsWith(QLatin1StringView("COM"), Qt::CaseInsensitive))
        return false;
    bool ok = false;
    const int number = name.mid(3).toInt(&ok);
    return ok && number >= 1 && number <= 255;
}

// A string value of an open registry key; "" when absent or not a string.
QString registryString(HKEY key, const wchar_t *name)
{
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS
        || (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
        return {};
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE *>(text.data()), &size)
        != ERROR_SUCCESS)
        return {};
    return QString::fromWCharArray(text.data());
}

QString deviceProperty(HDEVINFO set, SP_DEVINFO_DATA &device, DWORD property)
{
    DWORD type = 0;
    DWORD size = 0;
    ::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                             reinterpret_cast<BYTE *>(text.data()), size, nullptr)
        || (type != REG_SZ && type != REG_MULTI_SZ))
        return {};
    return QString::fromWCharArray(text.data()).trimmed();
}

QString instanceId(DEVINST instance)
{
    ULONG length = 0;
    if (::CM_Get_Device_ID_Size(&length, instance, 0) != CR_SUCCESS)
        return {};
    std::vector<wchar_t> text(length + 1, L'\0');
    if (::CM_Get_Device_IDW(instance, text.data(), length + 1, 0) != CR_SUCCESS)
        return {};
    return QString::fromWCharArray(text.data());
}

// The USB ids and serial number from the device's own id or, for a driver's child device or one
// function of a composite device, from the USB device above it.
void readUsbFacts(DEVINST instance, SerialDeviceInfo &info)
{
    for (int depth = 0; depth < 4; ++depth) {
        const DeviceIdFacts facts = parseDeviceInstanceId(instanceId(instance));
        if (facts.vendorId && !info.isUsb()) {
            info.vendorId = facts.vendorId;
            info.productId = facts.productId;
        }
        if (!facts.serialNumber.isEmpty()) {
            info.serialNumber = facts.serialNumber;
            return;
        }
        // Beyond the device with the ids and its composite parent there is only the hub.
        if (info.isUsb() && !facts.isInterface && facts.vendorId)
            return;
        DEVINST parent = 0;
        if (::CM_Get_Parent(&parent, instance, 0) != CR_SUCCESS)
            return;
        instance = parent;
    }
}

void addClassDevices(const GUID &deviceClass, QList<SerialDeviceInfo> &devices, QSet<QString> &seen)
{
    const HDEVINFO set = ::SetupDiGetClassDevsW(&deviceClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        const HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        const QString portName = registryString(key, L"PortName");
        ::RegCloseKey(key);
        if (!isComName(portName) || seen.contains(portLocation(portName)))
            continue;

        SerialDeviceInfo info;
        info.systemLocation = portLocation(portName);
        QString name = deviceProperty(set, device, SPDRP_FRIENDLYNAME);
        if (name.isEmpty())
            name = deviceProperty(set, device, SPDRP_DEVICEDESC);
        info.description = withoutPortSuffix(name, portName);
        info.manufacturer = deviceProperty(set, device, SPDRP_MFG);
        readUsbFacts(device.DevInst, info);
        seen.insert(info.systemLocation);
        devices << info;
    }
    ::SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

QList<SerialDeviceInfo> systemSerialDevices()
{
    QList<SerialDeviceInfo> devices;
    QSet<QString> seen;
    addClassDevices(kPortsClass, devices, seen);
    addClassDevices(kModemClass, devices, seen);
    return devices;
}

}  // namespace stripmixer
