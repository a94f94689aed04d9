// What sysfs says of USB serial adapters, read from trees the test makes: who is behind a tty,
// and why a Nano's adapter that is plugged in has no port.

#include "fake_sysfs.h"
#include "usb_adapters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace stripmixer {
namespace {

using test::FakeSysfs;
namespace fs = std::filesystem;

TEST(StrandedAdapters, OnlyKnownChipsWithoutATtyAreReported)
{
    FakeSysfs sysfs;
    sysfs.driverRegistered("ch341");
    sysfs.driverRegistered("ftdi_sio");
    sysfs.driverRegistered("cdc_acm");
    // Working ports, as the usb-serial drivers and cdc_acm lay them out.
    const fs::path ch340 = sysfs.device("1-1", "1a86", "7523");
    sysfs.bind(ch340, "ch341");
    sysfs.tty(ch340, "ttyUSB0/tty/ttyUSB0");
    const fs::path uno = sysfs.device("1-3", "2341", "0043");
    sysfs.bind(uno, "cdc_acm");
    sysfs.tty(uno, "tty/ttyACM0");
    // Not a serial chip Nanos carry: a keyboard, a hub.
    sysfs.device("1-4", "046d", "c31c");
    sysfs.device("usb1", "1d6b", "0002");

    EXPECT_TRUE(strandedAdapters(sysfs.root()).empty());
    EXPECT_EQ(strandedAdaptersMessage(strandedAdapters(sysfs.root())), "");

    // An FT232R with its driver loaded but no tty.
    sysfs.device("1-5", "0403", "6001", "FT232R USB UART");
    const auto found = strandedAdapters(sysfs.root());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].usbName, "1-5");
    EXPECT_EQ(found[0].chip, "FT232R");
    EXPECT_EQ(found[0].product, "FT232R USB UART");
    EXPECT_EQ(found[0].problem, AdapterProblem::NotBound);
}

TEST(StrandedAdapters, TheCauseDecidesTheAdvice)
{
    struct Case {
        const char *vendor;
        const char *product;
        const char *boundTo;     // the interface's driver, "" for none
        const char *registered;  // a driver the kernel has, "" for none
        AdapterProblem problem;
        const char *advice;
    };
    const Case cases[] = {
        // brltty claims the interface through usbfs, the kernel's ch341 lets go of it.
        {"1a86", "7523", "usbfs", "ch341", AdapterProblem::TakenByProgram, "sudo apt remove brltty"},
        {"1a86", "5523", "usbfs", "", AdapterProblem::TakenByProgram, "brltty"},
        {"1a86", "7523", "", "", AdapterProblem::MissingModule, "sudo modprobe ch341"},
        {"10c4", "ea60", "", "ch341", AdapterProblem::MissingModule, "sudo modprobe cp210x"},
        {"0403", "6001", "", "", AdapterProblem::MissingModule, "sudo modprobe ftdi_sio"},
        {"2a03", "0043", "", "", AdapterProblem::MissingModule, "sudo modprobe cdc_acm"},
        {"10c4", "ea60", "", "cp210x", AdapterProblem::NotBound, "plug it in again"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + ':' + c.product + " bound to " + c.boundTo);
        FakeSysfs sysfs;
        const fs::path device = sysfs.device("3-1.2", c.vendor, c.product);
        if (*c.registered)
            sysfs.driverRegistered(c.registered);
        if (*c.boundTo)
            sysfs.bind(device, c.boundTo);

        const auto found = strandedAdapters(sysfs.root());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].problem, c.problem);
        const std::string message = strandedAdaptersMessage(found);
        EXPECT_NE(message.find(std::string(c.vendor) + ':' + c.product), std::string::npos) << message;
        EXPECT_NE(message.find("on USB 3-1.2"), std::string::npos) << message;
        EXPECT_NE(message.find(c.advice), std::string::npos) << message;
    }
}

TEST(StrandedAdapters, SeveralAdaptersMakeOneMessage)
{
    FakeSysfs sysfs;
    sysfs.bind(sysfs.device("1-1", "1a86", "7523"), "usbfs");
    sysfs.device("1-2", "0403", "6001");
    const std::string message = strandedAdaptersMessage(strandedAdapters(sysfs.root()));
    EXPECT_EQ(message.rfind("USB serial adapters are plugged in but have no serial port:", 0), 0u)
        << message;
    EXPECT_NE(message.find("CH340 (1a86:7523) on USB 1-1: a program has taken it"), std::string::npos)
        << message;
    EXPECT_NE(message.find("FT232R (0403:6001) on USB 1-2: the kernel module ftdi_sio is missing"),
              std::string::npos) << message;
}

TEST(StrandedAdapters, NoSysfsNoReport)
{
    EXPECT_TRUE(strandedAdapters("/nonexistent/sysfs").empty());
    EXPECT_TRUE(strandedAdapters("").empty());
}

TEST(StrandedAdapters, TheRootComesFromTheEnvironment)
{
    {
        FakeSysfs sysfs;
        sysfs.setEnvironment();
        EXPECT_EQ(sysfsRoot(), sysfs.root());
    }
    const char *kept = std::getenv("STRIPMIXER_SYSFS_ROOT");
    const std::string previous = kept ? kept : "";
    ::unsetenv("STRIPMIXER_SYSFS_ROOT");
    EXPECT_EQ(sysfsRoot(), "/sys");
    if (kept)
        ::setenv("STRIPMIXER_SYSFS_ROOT", previous.c_str(), 1);
}

// A tty's USB device names itself in sysfs without udev: found from the tty's name, wherever
// its node or a link to it lies, and nothing for ttys that are not on USB.
TEST(UsbSerialIdentity, TheUsbDeviceAboveTheTtyNamesItself)
{
    FakeSysfs sysfs;
    const fs::path ftdi = sysfs.device("1-2", "0403", "6001", "FT232R USB UART");
    sysfs.set(ftdi, "manufacturer", "FTDI");
    sysfs.set(ftdi, "serial", "A50285BI");
    sysfs.tty(ftdi, "ttyUSB0/tty/ttyUSB0");
    const fs::path nano = sysfs.device("1-1.4", "2341", "0043", "Arduino Uno");
    sysfs.tty(nano, "tty/ttyACM0");
    const fs::path ch340 = sysfs.device("3-1", "1a86", "7523", "USB Serial");
    sysfs.tty(ch340, "ttyUSB3/tty/ttyUSB3");
    sysfs.platformTty("ttyS0");

    // Nodes that are plain files (the test cannot make device nodes), and a COM folder's link.
    const fs::path dev = fs::path(sysfs.root()) / "nodes";
    fs::create_directories(dev);
    for (const char *name : {"ttyUSB0", "ttyACM0", "ttyUSB3", "ttyS0", "ttyUSB9"})
        std::ofstream(dev / name) << "";
    fs::create_directory_symlink(dev, fs::path(sysfs.root()) / "by-id");
    fs::create_symlink(dev / "ttyUSB0", fs::path(sysfs.root()) / "com33");

    const struct {
        std::string device;
        std::optional<UsbSerialIdentity> said;
    } cases[] = {
        {(dev / "ttyUSB0").string(), UsbSerialIdentity{"0403", "6001", "A50285BI", "FTDI", "FT232R USB UART", "1-2"}},
        {sysfs.root() + "/com33", UsbSerialIdentity{"0403", "6001", "A50285BI", "FTDI", "FT232R USB UART", "1-2"}},
        {sysfs.root() + "/by-id/ttyACM0", UsbSerialIdentity{"2341", "0043", "", "", "Arduino Uno", "1-1.4"}},
        {(dev / "ttyUSB3").string(), UsbSerialIdentity{"1a86", "7523", "", "", "USB Serial", "3-1"}},
        {(dev / "ttyS0").string(), std::nullopt},   // a built-in UART
        {(dev / "ttyUSB9").string(), std::nullopt}, // no such tty in sysfs
        {"/nonexistent/ttyUSB0", UsbSerialIdentity{"0403", "6001", "A50285BI", "FTDI", "FT232R USB UART", "1-2"}},
        {"/dev/pts/3", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        const std::optional<UsbSerialIdentity> found =
            usbSerialIdentity(c.device, sysfs.root(), sysfs.root() + "/no-udev");
        ASSERT_EQ(found.has_value(), c.said.has_value());
        if (!found)
            continue;
        EXPECT_EQ(found->vendorId, c.said->vendorId);
        EXPECT_EQ(found->productId, c.said->productId);
        EXPECT_EQ(found->serialNumber, c.said->serialNumber);
        EXPECT_EQ(found->manufacturer, c.said->manufacturer);
        EXPECT_EQ(found->product, c.said->product);
        EXPECT_EQ(found->usbName, c.said->usbName);
    }
}

// A device node is found by its numbers, whatever it is called, and udev's hardware database
// (when the system has one) names what the device itself leaves unnamed.
TEST(UsbSerialIdentity, ANodeIsFoundByItsNumbersAndUdevFillsInNames)
{
    // /dev/null is a character device every system has: it stands in for the adapter's node.
    struct stat null{};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    const std::string numbers =
        std::to_string(major(null.st_rdev)) + ':' + std::to_string(minor(null.st_rdev));
    FakeSysfs sysfs;
    const fs::path ch340 = sysfs.device("1-7", "1a86", "7523");
    sysfs.set(ch340, "serial", "12");
    sysfs.deviceNumbers(sysfs.tty(ch340, "ttyUSB1/tty/ttyUSB1"), numbers);
    const fs::path udev = fs::path(sysfs.root()) / "udev";
    fs::create_directories(udev);

    std::optional<UsbSerialIdentity> found = usbSerialIdentity("/dev/null", sysfs.root(), udev.string());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->vendorId, "1a86");
    EXPECT_EQ(found->serialNumber, "12");
    EXPECT_EQ(found->usbName, "1-7");
    EXPECT_EQ(found->manufacturer, "");
    EXPECT_EQ(found->product, "");

    std::ofstream(udev / ("c" + numbers)) << "I:123\nE:ID_VENDOR_FROM_DATABASE=QinHeng Electronics\n"
                                             "E:ID_MODEL_FROM_DATABASE=CH340 serial converter\n"
                                             "E:ID_MODEL_FROM_DATABASE_X=wrong\nG:systemd\n";
    found = usbSerialIdentity("/dev/null", sysfs.root(), udev.string());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->manufacturer, "QinHeng Electronics");
    EXPECT_EQ(found->product, "CH340 serial converter");
}

}  // namespace
}  // namespace stripmixer
