#pragma once

// What is behind a serial device, as Qt Serial Port reports it (product, maker, USB ids, serial
// number), and how the window words it for the user.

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

    bool isUsb() const { return vendorId && productId; }
};

// Every serial device the system reports; a test may put its own list in place.
using SerialDeviceSource = std::function<QList<SerialDeviceInfo>()>;
QList<SerialDeviceInfo> systemSerialDevices();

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
    quint32 baudRate = 0;  // 0: none worth restoring

    bool isUsb() const { return vendorId && productId; }
};

// The listed Com number that holds the remembered device, or 0. Among equal adapters (no serial
// number) the one at the remembered number wins, then the lowest.
int findRememberedPort(const RememberedPort &remembered,
                       const std::map<int, SerialDeviceInfo> &listed);

}  // namespace stripmixer
