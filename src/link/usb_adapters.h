#pragma once

// What sysfs says of USB serial adapters: who is behind a tty, and why a Nano's adapter that is
// plugged in has no serial port. The roots are parameters so that tests can hand in trees of
// their own.

#include <optional>
#include <string>
#include <vector>

namespace stripmixer {

// What to do about one adapter without a serial port.
enum class AdapterProblem {
    TakenByProgram,  // a program holds the interface through usbfs (brltty, on some systems)
    MissingModule,   // the kernel has no driver for the chip
    NotBound,        // the driver is there but has not taken the adapter (yet)
};

struct StrandedAdapter {
    std::string usbName;  // sysfs name of the USB device, "1-2"
    std::string vendorId;
    std::string productId;
    std::string chip;     // "CH340"
    std::string product;  // the USB product string, when the adapter names one
    std::string module;   // the kernel module that gives it a tty
    AdapterProblem problem;
};

// The sysfs root: STRIPMIXER_SYSFS_ROOT when set (for tests), else "/sys".
std::string sysfsRoot();
// udev's database of device properties: STRIPMIXER_UDEV_DATA when set (for tests), else
// "/run/udev/data". Containers and minimal systems have none.
std::string udevDataFolder();

// The USB device a tty belongs to, as it names itself, with udev's names for its maker and
// product where the device gives none.
struct UsbSerialIdentity {
    std::string vendorId;   // "1a86"
    std::string productId;  // "7523"
    std::string serialNumber;
    std::string manufacturer;
    std::string product;
    std::string usbName;    // its place on the bus, "1-2"
};

// The USB device above the tty at `device` (a device node or a link to one): found through its
// device numbers (sysfs's dev/char), else through the tty's name (class/tty). Nothing for a tty
// that is not on USB, such as a pseudo-terminal or a built-in UART. Reads only that device's
// files: cheap enough for every port of a list.
std::optional<UsbSerialIdentity> usbSerialIdentity(const std::string &device,
                                                   const std::string &sysfsRoot,
                                                   const std::string &udevData);

// Every USB serial adapter of the kinds Nanos carry (CH340/CH341, FT232R, CP210x, the Arduino
// vendors' own) that is plugged in but has no tty. Empty where there is no sysfs.
std::vector<StrandedAdapter> strandedAdapters(const std::string &sysfsRoot);

// One message saying why those adapters have no port and what to do; "" when there are none.
std::string strandedAdaptersMessage(const std::vector<StrandedAdapter> &adapters);

}  // namespace stripmixer
