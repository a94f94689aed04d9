/*
 * Gathers what is known of the devices behind the serial ports, words it for the port list, and
 * finds where a remembered device is listed now. systemSerialDevices copies the system's port list
 * with its texts trimmed; deviceInfoFor picks one path's entry out of such a list; describeDevice
 * turns an entry into one line; findRememberedPort matches a remembered identity against the
 * listed Com numbers.
 */
#include "port_details.h"

#include <QFileInfo>
#ifndef Q_OS_WIN
#include <QSerialPortInfo>
#endif

namespace stripmixer {

namespace {

// The tty a path leads to; a name that is no file (a test's) stands for itself.
QString canonical(const QString &path)
{
    // canonicalFilePath gives an empty string for a path that does not exist, so such a name is
    // compared as given.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? path : resolved;
}

QString hex4(quint16 value)
{
    // Four lowercase hex digits, zero-padded: 0x1a86 gives "1a86", 0x7 gives "0007".
    return QStringLiteral("%1").arg(value, 4, 16, QChar(u'0'));
}

}  // namespace

// Windows has its own, from SetupAPI (serial_devices_win32.cpp): Qt Serial Port is not built
// for Windows here.
#ifndef Q_OS_WIN
QList<SerialDeviceInfo> systemSerialDevices()
{
    QList<SerialDeviceInfo> devices;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts()) {
        SerialDeviceInfo info;
        info.systemLocation = port.systemLocation();
        info.description = port.description().trimmed();
        info.manufacturer = port.manufacturer().trimmed();
        // An id the system does not report stays unset, so isUsb() is false for that port.
        if (port.hasVendorIdentifier())
            info.vendorId = port.vendorIdentifier();
        if (port.hasProductIdentifier())
            info.productId = port.productIdentifier();
        info.serialNumber = port.serialNumber().trimmed();
        devices << info;
    }
    return devices;
}
#endif

SerialDeviceInfo deviceInfoFor(const QString &device, const QList<SerialDeviceInfo> &devices)
{
    const QString tty = canonical(device);
    // The exact path is tried first for each entry, then where both paths lead, so a link such as
    // one under /dev/serial finds its tty's entry.
    for (const SerialDeviceInfo &info : devices)
        if (info.systemLocation == device || canonical(info.systemLocation) == tty)
            return info;
    // Not in the list: no ids, so isUsb() is false and describeDevice shows the path alone.
    SerialDeviceInfo unknown;
    unknown.systemLocation = device;
    return unknown;
}

QString describeDevice(const QString &device, const SerialDeviceInfo &info)
{
    QStringList facts;
    // isUsb() means both ids are set, so both can be dereferenced.
    if (info.isUsb())
        facts << hex4(*info.vendorId) + QChar(u':') + hex4(*info.productId);
    if (!info.manufacturer.isEmpty())
        facts << info.manufacturer;
    QString what = info.description;
    if (what.isEmpty() && info.isUsb())
        what = QStringLiteral("USB device");
    // With no description, a USB adapter by QinHeng reads "USB device (1a86:7523, QinHeng)".
    if (!facts.isEmpty())
        what += (what.isEmpty() ? QString() : QStringLiteral(" "))
                + QChar(u'(') + facts.join(QStringLiteral(", ")) + QChar(u')');
    if (!info.serialNumber.isEmpty())
        what += (what.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("serial ")
                + info.serialNumber;
    // Nothing known at all: only the device path, without the dash.
    return what.isEmpty() ? device : device + QStringLiteral(" — ") + what;
}

int findRememberedPort(const RememberedPort &remembered,
                       const std::map<int, SerialDeviceInfo> &listed)
{
    if (!remembered.isUsb()) {
        // Nothing follows such a port to another number; a USB adapter now at its number is
        // another device.
        const auto it = listed.find(remembered.comNumber);
        return it != listed.end() && !it->second.isUsb() ? remembered.comNumber : 0;
    }
    int found = 0;
    for (const auto &[number, info] : listed) {
        if (info.vendorId != remembered.vendorId || info.productId != remembered.productId
            || info.serialNumber != remembered.serialNumber)
            continue;
        // The map runs in ascending order, so without a match at the remembered number the lowest
        // matching number is returned.
        if (number == remembered.comNumber)
            return number;
        if (found == 0)
            found = number;
    }
    return found;
}

}  // namespace stripmixer
