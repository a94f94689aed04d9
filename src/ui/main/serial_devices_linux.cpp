// The device behind a port on Linux, read from sysfs for that one device: the USB device above
// the tty names itself (ids, serial number, maker, product), with or without udev. Asking udev's
// library instead would list every tty of the system for each question.

#ifdef __linux__

#include "port_details.h"

#include "usb_adapters.h"

namespace stripmixer {

namespace {

std::optional<quint16> usbId(const std::string &hex)
{
    bool ok = false;
    const uint id = QString::fromStdString(hex).toUInt(&ok, 16);
    if (!ok || id > 0xFFFF)
        return std::nullopt;
    return static_cast<quint16>(id);
}

}  // namespace

SerialDeviceInfo serialDeviceInfo(const QString &device)
{
    SerialDeviceInfo info;
    info.systemLocation = device;
    const std::optional<UsbSerialIdentity> usb =
        usbSerialIdentity(device.toStdString(), sysfsRoot(), udevDataFolder());
    if (!usb)
        return info;
    info.vendorId = usbId(usb->vendorId);
    info.productId = usbId(usb->productId);
    if (!info.isUsb()) {
        info.vendorId.reset();
        info.productId.reset();
    }
    info.description = QString::fromStdString(usb->product).trimmed();
    info.manufacturer = QString::fromStdString(usb->manufacturer).trimmed();
    info.serialNumber = QString::fromStdString(usb->serialNumber).trimmed();
    info.usbPlace = QString::fromStdString(usb->usbName);
    return info;
}

}  // namespace stripmixer

#endif
