#pragma once

// Why a Nano's USB serial adapter that is plugged in has no serial port. Read from sysfs; the
// root is a parameter so that tests can hand in a tree of their own.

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

// Every USB serial adapter of the kinds Nanos carry (CH340/CH341, FT232R, CP210x, the Arduino
// vendors' own) that is plugged in but has no tty. Empty where there is no sysfs.
std::vector<StrandedAdapter> strandedAdapters(const std::string &sysfsRoot);

// One message saying why those adapters have no port and what to do; "" when there are none.
std::string strandedAdaptersMessage(const std::vector<StrandedAdapter> &adapters);

}  // namespace stripmixer
