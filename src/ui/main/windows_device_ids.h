#pragma once

// What Windows' device instance ids say about a USB serial adapter. Plain text work, so it is
// built and tested on every system; only the Windows build asks the system for the ids.

#include <QString>

#include <optional>

namespace stripmixer {

struct DeviceIdFacts {
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    QString serialNumber;     // "" when the id holds none (Windows made the last part up)
    bool isInterface = false; // one function of a composite device ("&MI_00"): its parent has
                              // the serial number
};

// "USB\VID_1A86&PID_7523\5&2A3B4C5&0&2", "USB\VID_2341&PID_0043\75330303035351F03111",
// "FTDIBUS\VID_0403+PID_6001+A50285BIA\0000": the USB ids and, when the device has one, its
// serial number.
DeviceIdFacts parseDeviceInstanceId(const QString &instanceId);

// "COM7" for "USB-SERIAL CH340 (COM7)" and port "COM7": Windows adds the port to the friendly
// name, and the window shows the port already.
QString withoutPortSuffix(const QString &friendlyName, const QString &portName);

}  // namespace stripmixer
