// What the Windows port list reads out of device instance ids and friendly names: the USB ids
// and serial number that follow an adapter to another COM number, and the name Device Manager
// shows without the port it already names.

#include "windows_device_ids.h"

#include <gtest/gtest.h>

#include <optional>

namespace stripmixer::test {
namespace {

struct IdCase {
    const char *id;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    const char *serial;
    bool isInterface;
};

TEST(WindowsDeviceIds, InstanceIdsGiveUsbIdsAndOnlyRealSerialNumbers)
{
    const IdCase cases[] = {
        // A CH340 has no serial number: Windows makes the last part up, with '&' in it.
        {"USB\\VID_1A86&PID_7523\\5&2A3B4C5&0&2", 0x1a86, 0x7523, "", false},
        // An Arduino with its own USB chip carries one.
        {"USB\\VID_2341&PID_0043\\75330303035351F03111", 0x2341, 0x0043, "75330303035351F03111", false},
        // Lower case as some drivers write it.
        {"usb\\vid_10c4&pid_ea60\\0001", 0x10c4, 0xea60, "0001", false},
        // One function of a composite device: the serial number is its parent's.
        {"USB\\VID_2341&PID_8036&MI_00\\6&3A1F0B2&0&0000", 0x2341, 0x8036, "", true},
        // FTDI's own driver appends the channel letter to the chip's serial number.
        {"FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000", 0x0403, 0x6001, "A50285BI", false},
        // No USB device: a built-in port, a virtual one, Wine's.
        {"ACPI\\PNP0501\\1", std::nullopt, std::nullopt, "", false},
        {"ROOT\\PORTS\\0000", std::nullopt, std::nullopt, "", false},
        {"", std::nullopt, std::nullopt, "", false},
        // Ids cut short or not hex.
        {"USB\\VID_1A8&PID_7523\\X", std::nullopt, std::nullopt, "", false},
        {"USB\\VID_1A86&PID_75ZZ\\X", std::nullopt, std::nullopt, "", false},
        {"USB\\VID_1A86&PID_7523", 0x1a86, 0x7523, "", false},
    };
    for (const IdCase &c : cases) {
        SCOPED_TRACE(c.id);
        const DeviceIdFacts facts = parseDeviceInstanceId(QString::fromLatin1(c.id));
        EXPECT_EQ(facts.vendorId, c.vendorId);
        EXPECT_EQ(facts.productId, c.productId);
        EXPECT_EQ(facts.serialNumber, QString::fromLatin1(c.serial));
        EXPECT_EQ(facts.isInterface, c.isInterface);
    }
}

TEST(WindowsDeviceIds, FriendlyNamesLoseOnlyTheirOwnPort)
{
    const struct {
        const char *name, *port, *shown;
    } cases[] = {
        {"USB-SERIAL CH340 (COM7)", "COM7", "USB-SERIAL CH340"},
        {"Arduino Uno (COM12)", "com12", "Arduino Uno"},
        {"Communications Port (COM1)", "COM1", "Communications Port"},
        // Another port's number, or none, stays as Windows wrote it.
        {"USB Serial Port (COM3)", "COM7", "USB Serial Port (COM3)"},
        {"Standard Serial over Bluetooth link", "COM4", "Standard Serial over Bluetooth link"},
        {"  Padded (COM5)  ", "COM5", "Padded"},
        {"(COM6)", "COM6", "(COM6)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(withoutPortSuffix(QString::fromLatin1(c.name), QString::fromLatin1(c.port)),
                  QString::fromLatin1(c.shown))
            << c.name;
}

}  // namespace
}  // namespace stripmixer::test
