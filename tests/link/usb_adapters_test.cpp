// Why a Nano's adapter that is plugged in has no port, read from a sysfs tree the test makes.

#include "fake_sysfs.h"
#include "usb_adapters.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace stripmixer
