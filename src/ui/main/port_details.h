#pragma once

// What is behind a serial device (product, maker, USB ids, serial number), and how the window
// words it for the user. On Linux it is read from sysfs for one device at a time; elsewhere it
// comes from the system's list of serial devices.

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <optional>

namespace stripmixer {

struct SerialDeviceInfo {
    QString systemLocation;  // "/dev/ttyUSB0"
    QString description;     // the product, "USB Serial"
    QString manufacturer;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    QString serialNumber;
    QString usbPlace;        // where it is plugged in, "1-2"; "" when not known

    bool isUsb() const { return vendorId && productId; }
};

// What is known of `device` (a path, possibly a link to the tty); a test may put its own
// source in place.
using SerialDeviceSource = std::function<SerialDeviceInfo(const QString &device)>;
SerialDeviceInfo serialDeviceInfo(const QString &device);

#ifndef __linux__
// Every serial device the system reports (serialDeviceInfo looks `device` up in it).
QList<SerialDeviceInfo> systemSerialDevices();
#endif

// The entry of `devices` for `device` (a path, possibly a link to the tty), or one that knows
// only the path.
SerialDeviceInfo deviceInfoFor(const QString &device, const QList<SerialDeviceInfo> &devices);

// "/dev/ttyUSB0 — USB Serial (1a86:7523, QinHeng), serial 5&2a": `device` as the port names it,
// then whatever is known of what is behind it.
QString describeDevice(const QString &device, const SerialDeviceInfo &info);

// A port's identity as remembered between runs: for a USB adapter its ids and serial number,
// which follow it to another Com number; otherwise its Com number.
struct RememberedPort {
    int comNumber = 0;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    QString serialNumber;
    QString usbPlace;      // where it was plugged in: tells equal adapters apart
    quint32 baudRate = 0;  // 0: none worth restoring

    bool isUsb() const { return vendorId && productId; }
};

// The listed Com number that holds the remembered device, or 0. Among equal adapters (no serial
// number) the one at the remembered number wins, then the one in the same USB socket, then the
// lowest.
int findRememberedPort(const RememberedPort &remembered,
                       const std::map<int, SerialDeviceInfo> &listed);

}  // namespace stripmixer
