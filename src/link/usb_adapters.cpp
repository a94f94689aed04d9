#include "usb_adapters.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#ifndef _WIN32
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace stripmixer {

namespace {

#ifndef _WIN32
struct KnownChip {
    const char *vendorId;
    const char *productId;  // nullptr: any product of the vendor
    const char *chip;
    const char *module;
};

// The chips on Nanos and their clones, and the boards of the Arduino vendors (native USB).
constexpr KnownChip kKnownChips[] = {
    {"1a86", "7523", "CH340", "ch341"},
    {"1a86", "5523", "CH341", "ch341"},
    {"0403", "6001", "FT232R", "ftdi_sio"},
    {"10c4", "ea60", "CP210x", "cp210x"},
    {"2341", nullptr, "Arduino", "cdc_acm"},
    {"2a03", nullptr, "Arduino", "cdc_acm"},
};

namespace fs = std::filesystem;

// A sysfs attribute's first line, "" when it cannot be read.
std::string attribute(const fs::path &file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

const KnownChip *knownChip(const std::string &vendorId, const std::string &productId)
{
    for (const KnownChip &known : kKnownChips)
        if (vendorId == known.vendorId && (!known.productId || productId == known.productId))
            return &known;
    return nullptr;
}

// The device's interfaces ("1-2:1.0") hold its ttys: "ttyUSB0" for the usb-serial drivers, a
// "tty" folder for cdc_acm. Links (driver, subsystem, port) are not followed.
bool hasTty(const fs::path &device)
{
    std::error_code error;
    fs::recursive_directory_iterator it(device, error), end;
    for (; !error && it != end; it.increment(error)) {
        if (it.depth() > 2) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string name = it->path().filename().string();
        if (name.rfind("tty", 0) == 0 && !it->is_symlink(error))
            return true;
    }
    return false;
}

// Whether an interface of the device is held through usbfs, which is how a program claims it.
bool takenThroughUsbfs(const fs::path &device)
{
    std::error_code error;
    // Stepped with an error code: a range-for's step throws when sysfs changes under it.
    fs::directory_iterator it(device, error), end;
    for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find(':') == std::string::npos)
            continue;
        std::error_code linkError;
        const fs::path driver = fs::read_symlink(it->path() / "driver", linkError);
        if (!linkError && driver.filename() == "usbfs")
            return true;
    }
    return false;
}

// The values of udev's "E:" lines for `keys`, from its database entry for a character device.
std::vector<std::string> udevProperties(const fs::path &entry, std::vector<std::string> keys)
{
    std::ifstream in(entry);
    std::vector<std::string> values(keys.size());
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("E:", 0) != 0)
            continue;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (line.compare(2, keys[i].size(), keys[i]) == 0 && line.size() > 2 + keys[i].size()
                && line[2 + keys[i].size()] == '=')
                values[i] = line.substr(3 + keys[i].size());
    }
    return values;
}

// Whether `path` lies inside `root`, so a walk up the tree never leaves sysfs.
bool inside(const fs::path &path, const fs::path &root)
{
    const auto [end, rest] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return end == root.end() && rest != path.end();
}
#endif

}  // namespace

std::string sysfsRoot()
{
    const char *root = std::getenv("STRIPMIXER_SYSFS_ROOT");
    return root && *root ? root : "/sys";
}

std::string udevDataFolder()
{
    const char *folder = std::getenv("STRIPMIXER_UDEV_DATA");
    return folder && *folder ? folder : "/run/udev/data";
}

std::optional<UsbSerialIdentity> usbSerialIdentity(const std::string &device,
                                                   const std::string &sysfsRoot,
                                                   const std::string &udevData)
{
#ifndef _WIN32
    std::error_code error;
    const fs::path root = fs::weakly_canonical(sysfsRoot, error);
    if (error)
        return std::nullopt;
    fs::path tty = fs::canonical(device, error);
    if (error)
        tty = device;

    // The numbers name the device whatever the node is called; a name alone may be any file's.
    fs::path node;
    std::string numbers;
    struct stat info{};
    if (::stat(tty.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
        numbers = std::to_string(major(info.st_rdev)) + ':' + std::to_string(minor(info.st_rdev));
        node = root / "dev/char" / numbers;
    }
    if (node.empty() || !fs::exists(node, error))
        node = root / "class/tty" / tty.filename();
    fs::path folder = fs::canonical(node, error);
    if (error || !inside(folder, root))
        return std::nullopt;

    for (; inside(folder, root); folder = folder.parent_path()) {
        if (!fs::exists(folder / "idVendor", error) || !fs::exists(folder / "idProduct", error))
            continue;
        UsbSerialIdentity identity{attribute(folder / "idVendor"), attribute(folder / "idProduct"),
                                   attribute(folder / "serial"), attribute(folder / "manufacturer"),
                                   attribute(folder / "product"), folder.filename().string()};
        if (!numbers.empty() && (identity.manufacturer.empty() || identity.product.empty())) {
            // Many adapters name no maker (most CH340s): udev's hardware database may know it.
            const std::vector<std::string> names =
                udevProperties(fs::path(udevData) / ("c" + numbers),
                               {"ID_VENDOR_FROM_DATABASE", "ID_MODEL_FROM_DATABASE"});
            if (identity.manufacturer.empty())
                identity.manufacturer = names[0];
            if (identity.product.empty())
                identity.product = names[1];
        }
        return identity;
    }
#else
    (void)device;
    (void)sysfsRoot;
    (void)udevData;
#endif
    return std::nullopt;
}

std::vector<StrandedAdapter> strandedAdapters(const std::string &sysfsRoot)
{
    std::vector<StrandedAdapter> found;
#ifndef _WIN32
    const fs::path root(sysfsRoot);
    std::error_code error;
    // Stepped with an error code: a device unplugged during the walk must not end the program.
    fs::directory_iterator it(root / "bus/usb/devices", error), end;
    for (; !error && it != end; it.increment(error)) {
        const fs::path device = it->path();
        // Interfaces ("1-2:1.0") and root hubs have no place here.
        const std::string name = device.filename().string();
        if (name.find(':') != std::string::npos)
            continue;
        const std::string vendorId = attribute(device / "idVendor");
        const std::string productId = attribute(device / "idProduct");
        const KnownChip *known = knownChip(vendorId, productId);
        if (!known || hasTty(device))
            continue;
        AdapterProblem problem = AdapterProblem::NotBound;
        if (takenThroughUsbfs(device))
            problem = AdapterProblem::TakenByProgram;
        else if (std::error_code missing; !fs::exists(root / "bus/usb/drivers" / known->module, missing))
            problem = AdapterProblem::MissingModule;
        found.push_back({name, vendorId, productId, known->chip, attribute(device / "product"),
                         known->module, problem});
    }
    std::sort(found.begin(), found.end(),
              [](const StrandedAdapter &a, const StrandedAdapter &b) { return a.usbName < b.usbName; });
#else
    (void)sysfsRoot;
#endif
    return found;
}

std::string strandedAdaptersMessage(const std::vector<StrandedAdapter> &adapters)
{
    if (adapters.empty())
        return {};
    std::string text = adapters.size() == 1
                           ? "A USB serial adapter is plugged in but has no serial port:"
                           : "USB serial adapters are plugged in but have no serial port:";
    for (const StrandedAdapter &adapter : adapters) {
        text += "\r\r" + adapter.chip + " (" + adapter.vendorId + ':' + adapter.productId;
        if (!adapter.product.empty())
            text += ", " + adapter.product;
        text += ") on USB " + adapter.usbName + ": ";
        switch (adapter.problem) {
        case AdapterProblem::TakenByProgram:
            text += "a program has taken it. On some distributions the braille display service "
                    "brltty takes CH340 adapters for a braille display: unless you use one, "
                    "remove the package brltty (sudo apt remove brltty), then unplug the board "
                    "and plug it in again.";
            break;
        case AdapterProblem::MissingModule:
            text += "the kernel module " + adapter.module + " is missing. Load it (sudo modprobe "
                    + adapter.module + "); if the system has no such module, install the "
                    "kernel's extra modules (on Ubuntu: sudo apt install "
                    "linux-modules-extra-$(uname -r)), then plug the board in again.";
            break;
        case AdapterProblem::NotBound:
            text += "its driver " + adapter.module + " has not taken it. Unplug the board and "
                    "plug it in again; the kernel's log (sudo dmesg) says what went wrong.";
            break;
        }
    }
    return text;
}

}  // namespace stripmixer
