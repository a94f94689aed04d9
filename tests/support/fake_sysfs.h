#pragma once

// A small sysfs of USB devices for the tests of the missing-port diagnosis and of the ports'
// identities: ids, strings, interfaces, drivers and ttys laid out as the kernel lays them out,
// with the class and device-number links that lead to a tty. Removed with its contents when it
// goes.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace stripmixer::test {

class FakeSysfs {
public:
    using Path = std::filesystem::path;

    FakeSysfs()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "stripmixer-sysfs-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_root = pattern;
        std::filesystem::create_directories(m_root / "bus/usb/devices");
        std::filesystem::create_directories(m_root / "bus/usb/drivers");
    }
    ~FakeSysfs()
    {
        if (m_environmentSet)
            ::setenv("STRIPMIXER_SYSFS_ROOT", m_previousRoot.c_str(), 1);
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }
    FakeSysfs(const FakeSysfs &) = delete;
    FakeSysfs &operator=(const FakeSysfs &) = delete;

    std::string root() const { return m_root.string(); }

    // Points STRIPMIXER_SYSFS_ROOT here for the tree's lifetime.
    void setEnvironment()
    {
        const char *previous = std::getenv("STRIPMIXER_SYSFS_ROOT");
        m_previousRoot = previous ? previous : "";
        m_environmentSet = true;
        ::setenv("STRIPMIXER_SYSFS_ROOT", root().c_str(), 1);
    }

    // A USB device "1-2" with one interface "1-2:1.0"; its real folder lies under devices/, as
    // in sysfs, and bus/usb/devices links to it.
    Path device(const std::string &name, const std::string &vendor, const std::string &product,
                const std::string &productName = {})
    {
        const Path folder = m_root / "devices/pci0000:00/usb1" / name;
        std::filesystem::create_directories(folder / (name + ":1.0"));
        write(folder / "idVendor", vendor);
        write(folder / "idProduct", product);
        if (!productName.empty())
            write(folder / "product", productName);
        std::filesystem::create_directory_symlink(folder, m_root / "bus/usb/devices" / name);
        return folder;
    }
    // One of the device's attributes: "serial", "manufacturer", "product".
    void set(const Path &device, const std::string &name, const std::string &value)
    {
        write(device / name, value);
    }
    // The interface bound to `driver` (a link, as in sysfs).
    void bind(const Path &device, const std::string &driver)
    {
        driverRegistered(driver);
        std::filesystem::create_directory_symlink(m_root / "bus/usb/drivers" / driver,
                                                  interface(device) / "driver");
    }
    // The kernel has the driver, loaded or built in.
    void driverRegistered(const std::string &module)
    {
        std::filesystem::create_directories(m_root / "bus/usb/drivers" / module);
    }
    // The usb-serial drivers' tty ("ttyUSB0/tty/ttyUSB0"), or cdc_acm's ("tty/ttyACM0"), and
    // class/tty's link to it. Returns its folder.
    Path tty(const Path &device, const std::string &path)
    {
        const Path folder = interface(device) / path;
        std::filesystem::create_directories(folder);
        classTty(folder);
        return folder;
    }
    // A tty on no USB device (a built-in UART), under its platform device.
    Path platformTty(const std::string &name)
    {
        const Path folder = m_root / "devices/platform/serial8250/tty" / name;
        std::filesystem::create_directories(folder);
        classTty(folder);
        return folder;
    }
    // dev/char/MAJOR:MINOR, the kernel's link from a device's numbers to its folder.
    void deviceNumbers(const Path &ttyFolder, const std::string &numbers)
    {
        std::filesystem::create_directories(m_root / "dev/char");
        std::filesystem::create_directory_symlink(ttyFolder, m_root / "dev/char" / numbers);
        write(ttyFolder / "dev", numbers);
    }

private:
    void classTty(const Path &folder)
    {
        std::filesystem::create_directories(m_root / "class/tty");
        std::error_code ignored;
        std::filesystem::remove(m_root / "class/tty" / folder.filename(), ignored);
        std::filesystem::create_directory_symlink(folder, m_root / "class/tty" / folder.filename());
    }
    static Path interface(const Path &device)
    {
        return device / (device.filename().string() + ":1.0");
    }
    static void write(const Path &file, const std::string &text)
    {
        std::ofstream(file) << text << '\n';
    }

    Path m_root;
    bool m_environmentSet = false;
    std::string m_previousRoot;
};

}  // namespace stripmixer::test
