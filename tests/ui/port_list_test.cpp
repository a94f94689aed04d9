// The port list a user can recognise: the device behind each port, the last working port
// remembered between runs, why a Nano's adapter that is plugged in has no port, and a choice
// that follows the device when boards are plugged in and out.

#include "fake_sysfs.h"
#include "port_details.h"
#include "port_memory.h"
#include "pty.h"
#include "scratch_settings.h"
#include "window_printers.h"
#include "window_rig.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

namespace stripmixer::test {
namespace {

using windowtest::show;

SerialDeviceInfo usbAdapter(int com, quint16 vendor, quint16 product, const QString &serial)
{
    SerialDeviceInfo info;
    info.systemLocation = QStringLiteral("simulated board on Com %1").arg(com);
    info.description = QStringLiteral("USB Serial");
    info.manufacturer = QStringLiteral("QinHeng Electronics");
    info.vendorId = vendor;
    info.productId = product;
    info.serialNumber = serial;
    return info;
}

class PortList : public WindowRig {
protected:
    void SetUp() override
    {
        WindowRig::SetUp();
        StripMixer::setSerialDeviceSource(
            [this](const QString &device) { return deviceInfoFor(device, devices); });
    }
    void TearDown() override
    {
        WindowRig::TearDown();
        StripMixer::setSerialDeviceSource({});
    }

    QComboBox *ports() const { return control<QComboBox>("ComboPoorten"); }
    QStringList portList() const
    {
        QStringList items;
        for (int i = 0; i < ports()->count(); ++i)
            items << ports()->itemText(i);
        return items;
    }
    QString itemTip(const QString &entry) const
    {
        return ports()->itemData(ports()->findText(entry), Qt::ToolTipRole).toString();
    }
    void connectTo(const QString &entry)
    {
        ports()->setEditText(entry);
        QTest::mouseClick(control<QPushButton>("CMD_Verbind"), Qt::LeftButton);
    }

    QList<SerialDeviceInfo> devices;  // what Qt Serial Port would report
};

TEST(DescribeDevice, SaysWhatIsKnownOfTheDevice)
{
    SerialDeviceInfo full;
    full.description = QStringLiteral("USB Serial");
    full.manufacturer = QStringLiteral("QinHeng");
    full.vendorId = 0x1a86;
    full.productId = 0x7523;
    full.serialNumber = QStringLiteral("5&2a");
    SerialDeviceInfo idsOnly;
    idsOnly.vendorId = 0x0403;
    idsOnly.productId = 0x6001;
    SerialDeviceInfo noIds;
    noIds.description = QStringLiteral("ttyS0");
    const struct {
        SerialDeviceInfo info;
        const char *said;
    } cases[] = {
        {full, "/dev/ttyUSB0 \\u{2014} USB Serial (1a86:7523, QinHeng), serial 5&2a"},
        {idsOnly, "/dev/ttyUSB0 \\u{2014} USB device (0403:6001)"},
        {noIds, "/dev/ttyUSB0 \\u{2014} ttyS0"},
        {SerialDeviceInfo{}, "/dev/ttyUSB0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(describeDevice(QStringLiteral("/dev/ttyUSB0"), c.info)), c.said);
}

// A COM folder's link, even one to a by-id name, finds the tty Qt Serial Port reports.
TEST(DeviceInfoFor, FollowsLinksToTheTty)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QFile(folder.filePath("ttyUSB3")).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QDir(folder.path()).mkpath("by-id"));
    ASSERT_TRUE(QFile::link(folder.filePath("ttyUSB3"), folder.filePath("by-id/usb-1a86-port0")));
    SerialDeviceInfo tty;
    tty.systemLocation = folder.filePath("ttyUSB3");
    tty.vendorId = 0x1a86;
    tty.productId = 0x7523;

    const SerialDeviceInfo found = deviceInfoFor(folder.filePath("by-id/usb-1a86-port0"), {tty});
    EXPECT_EQ(found.vendorId, tty.vendorId);
    const SerialDeviceInfo other = deviceInfoFor(folder.filePath("ttyUSB4"), {tty});
    EXPECT_FALSE(other.isUsb());
    EXPECT_EQ(other.systemLocation, folder.filePath("ttyUSB4"));
}

TEST_F(PortList, EachEntryNamesTheDeviceBehindIt)
{
    addBoard(7);
    addBoard(33);
    devices << usbAdapter(33, 0x1a86, 0x7523, QStringLiteral("5&2a"));
    open();

    EXPECT_EQ(portList(), (QStringList{"Com 7", "Com 33"}));
    EXPECT_EQ(show(itemTip("Com 33")),
              "simulated board on Com 33 \\u{2014} USB Serial (1a86:7523, QinHeng Electronics), serial 5&2a");
    EXPECT_EQ(show(itemTip("Com 7")), "simulated board on Com 7");
    EXPECT_EQ(show(ports()->toolTip()),
              "Com 7: simulated board on Com 7\\n"
              "Com 33: simulated board on Com 33 \\u{2014} USB Serial (1a86:7523, QinHeng Electronics), "
              "serial 5&2a");

    // While connected the status bar names the port too; once disconnected it says nothing more.
    auto *status = control<QLabel>("Label_Status_Connected");
    connectTo("Com 33");
    ASSERT_EQ(show(status->text()), "Connected");
    EXPECT_EQ(show(status->toolTip()), "Com 33: simulated board on Com 33 \\u{2014} USB Serial (1a86:7523, "
                                       "QinHeng Electronics), serial 5&2a");
    QTest::mouseClick(control<QPushButton>("CMD_Verbind"), Qt::LeftButton);
    EXPECT_EQ(show(status->text()), "Not connected");
    EXPECT_TRUE(status->toolTip().isEmpty());
    EXPECT_TRUE(boxes.empty());
}

// The port a board answered on, and its rate, are what the next start shows; nothing connects
// by itself.
TEST_F(PortList, TheLastWorkingPortIsShownAtTheNextStart)
{
    struct Case {
        const char *name;
        int comNow;           // where the remembered board is now, 0 when it is gone
        bool usb;             // a USB adapter with a serial number, or a port known by number
        const char *shown;
        const char *baudBox;
        const char *baudLabel;
    };
    const Case cases[] = {
        {"present", 33, true, "Com 33", "9600", "9600 Baud"},
        {"under another number after a replug", 34, true, "Com 34", "9600", "9600 Baud"},
        {"gone", 0, true, "Com 40", "Baud Rate", "115200 Baud"},
        {"known by its number", 33, false, "Com 33", "9600", "9600 Baud"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        forgetRememberedPort();
        {
            // The first run: Com 33 works at 9600 baud, Com 40 is another board.
            VirtualClock firstClock;
            MemoryPort first(firstClock);
            BoardModel board(BoardOptions{}), other(BoardOptions{});
            first.attach(33, board);
            first.attach(40, other);
            devices.clear();
            if (c.usb)
                devices << usbAdapter(33, 0x1a86, 0x7523, QStringLiteral("A50285BI"))
                        << usbAdapter(40, 0x1a86, 0x7523, QStringLiteral("B11"));
            StripMixer run(first, firstClock);
            run.setEndAction([] {});
            run.findChild<QComboBox *>("ComboPoorten")->setEditText("Com 33");
            auto *baud = run.findChild<QComboBox *>("ComboBaudRate");
            baud->setCurrentIndex(baud->findText("9600"));
            QTest::mouseClick(run.findChild<QPushButton *>("CMD_Verbind"), Qt::LeftButton);
            ASSERT_TRUE(run.link().isConnected());
            ASSERT_EQ(first.baudRate(), 9600u);
        }

        // The next run: the board is where the case puts it, another one at Com 40.
        MemoryPort next(clock);
        std::deque<BoardModel> nextBoards(2);
        next.attach(40, nextBoards[0]);
        devices.clear();
        if (c.comNow != 0) {
            next.attach(c.comNow, nextBoards[1]);
            if (c.usb)
                devices << usbAdapter(c.comNow, 0x1a86, 0x7523, QStringLiteral("A50285BI"));
        }
        if (c.usb)
            devices << usbAdapter(40, 0x1a86, 0x7523, QStringLiteral("B11"));
        window = std::make_unique<StripMixer>(next, clock);
        window->setEndAction([] {});

        EXPECT_EQ(show(ports()->currentText()), c.shown);
        EXPECT_EQ(show(control<QComboBox>("ComboBaudRate")->currentText()), c.baudBox);
        EXPECT_EQ(show(control<QLabel>("Label_Status_Baud")->text()), c.baudLabel);
        EXPECT_FALSE(window->link().isConnected());
        EXPECT_EQ(next.opens(), next.closes()) << "only the probes opened a port";
        EXPECT_TRUE(boxes.empty());

        // Find Com Ports keeps to the design: the highest.
        QTest::mouseClick(control<QPushButton>("CMD_ZoekPoorten"), Qt::LeftButton);
        EXPECT_EQ(show(ports()->currentText()), "Com 40");
        window.reset();
    }
}

// Two adapters alike but for their number (no serial number, as CH340s have none): the one at
// the remembered number is taken.
TEST(FindRememberedPort, AmongEqualAdaptersTheRememberedNumberWins)
{
    auto adapter = [](int com) {
        SerialDeviceInfo info = usbAdapter(com, 0x1a86, 0x7523, {});
        return std::pair{com, info};
    };
    RememberedPort remembered;
    remembered.comNumber = 34;
    remembered.vendorId = 0x1a86;
    remembered.productId = 0x7523;
    EXPECT_EQ(findRememberedPort(remembered, {adapter(33), adapter(34), adapter(35)}), 34);
    EXPECT_EQ(findRememberedPort(remembered, {adapter(35), adapter(36)}), 35);
    // A USB adapter now at a number remembered for a port without USB ids is another device.
    RememberedPort byNumber;
    byNumber.comNumber = 33;
    EXPECT_EQ(findRememberedPort(byNumber, {adapter(33)}), 0);
}

// Whatever is in the file, the window starts with the design's choice: the highest port.
TEST_F(PortList, ABrokenOrUnreadableSettingsFileIsIgnored)
{
    const QString file = rememberedPortFile();
    const struct {
        const char *name;
        QByteArray content;  // empty: a folder stands where the file should be
    } cases[] = {
        {"a broken section", "[port\ncom=3\nbaudRate=9600\n"},
        {"binary junk", QByteArray("\x00\xff\xfe[[=\x01\n", 8)},
        {"numbers no port has", "[port]\ncom=0\nbaudRate=9600\n"},
        {"a number too large", "[port]\ncom=99999999999999999999\n"},
        {"not a number", "[port]\ncom=three\nbaudRate=fast\n"},
        {"a list for a number", "[port]\ncom=3, 7\nbaudRate=9600\n"},
        {"a typed value", "[port]\ncom=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x10QStringList)\n"},
        {"unreadable", {}},
    };
    addBoard(3);
    addBoard(7);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        QDir().rmdir(file);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        if (c.content.isEmpty()) {
            ASSERT_TRUE(QDir().mkdir(file));
        } else {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.content);
        }
        open();
        EXPECT_EQ(show(ports()->currentText()), "Com 7");
        EXPECT_EQ(show(control<QComboBox>("ComboBaudRate")->currentText()), "Baud Rate");
        EXPECT_EQ(show(control<QLabel>("Label_Status_Baud")->text()), "115200 Baud");
        window.reset();
    }
    QDir().rmdir(file);

    // The next board that answers is remembered over a broken file.
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("[port\ncom=7\n");
    broken.close();
    open();
    connectTo("Com 3");
    ASSERT_TRUE(window->link().isConnected());
    window.reset();
    const std::optional<RememberedPort> remembered = loadRememberedPort();
    ASSERT_TRUE(remembered.has_value());
    EXPECT_EQ(remembered->comNumber, 3);
    EXPECT_EQ(remembered->baudRate, 115200u);
}

// A port that opens but where no board answers is not remembered.
TEST_F(PortList, OnlyAPortABoardAnsweredOnIsRemembered)
{
    BoardOptions silent;
    silent.silent = true;
    addBoard(3, silent);
    open();
    connectTo("Com 3");
    window->Timer_CheckInterface_Timer();
    EXPECT_FALSE(window->link().isConnected());
    EXPECT_FALSE(loadRememberedPort().has_value());
}

TEST_F(PortList, FindComPortsSaysWhyAnAdapterHasNoPort)
{
    FakeSysfs sysfs;
    sysfs.setEnvironment();
    sysfs.bind(sysfs.device("1-2", "1a86", "7523", "USB Serial"), "usbfs");
    open();

    // At start-up the list's tooltip says it; a click on Find Com Ports says it in one box.
    EXPECT_TRUE(portList().isEmpty());
    const QString tip = ports()->toolTip();
    EXPECT_TRUE(tip.startsWith("No serial port could be opened\nA USB serial adapter is plugged in"))
        << tip.toStdString();
    EXPECT_TRUE(boxes.empty());

    QTest::mouseClick(control<QPushButton>("CMD_ZoekPoorten"), Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(show(boxes[0].text),
              "A USB serial adapter is plugged in but has no serial port:\\r\\r"
              "CH340 (1a86:7523, USB Serial) on USB 1-2: a program has taken it. On some "
              "distributions the braille display service brltty takes CH340 adapters for a braille "
              "display: unless you use one, remove the package brltty (sudo apt remove brltty), "
              "then unplug the board and plug it in again.");
    EXPECT_EQ(boxes[0].icon, MessageIcon::Information);
    EXPECT_EQ(show(boxes[0].title), "StripMixer");

    // Once the adapter has its tty, Find Com Ports is quiet again.
    sysfs.tty(sysfs.device("1-3", "1a86", "7523"), "ttyUSB0/tty/ttyUSB0");
    std::filesystem::remove_all(sysfs.root() + "/bus/usb/devices/1-2");
    QTest::mouseClick(control<QPushButton>("CMD_ZoekPoorten"), Qt::LeftButton);
    EXPECT_EQ(boxes.size(), 1u);
}

// Boards plugged in and out while the window is idle: each Com number is a link in a COM folder
// to a file standing for the device node (a new file for each plug-in, as a replug makes a new
// node), with a board behind it in the memory port and its identity in `devices`.
class PortFollowing : public PortList {
protected:
    void SetUp() override
    {
        PortList::SetUp();
        comDir.setEnvironment();
        StripMixer::setSerialDeviceSource([this](const QString &device) {
            for (const auto &[com, info] : plugged)
                if (info.systemLocation == device)
                    return info;
            return deviceInfoFor(device, {});
        });
    }

    // A device plugged in as Com `com`; `serial` empty: a port without USB ids.
    void plugIn(int com, const QString &serial = {})
    {
        const std::string node = comDir.path() + "/node" + std::to_string(++nodes);
        std::ofstream(node) << "";
        ASSERT_TRUE(comDir.link(com, node));
        port.attach(com, boardsAt.emplace_back(BoardOptions{}));
        SerialDeviceInfo info;
        info.systemLocation = QStringLiteral("simulated board on Com %1").arg(com);
        plugged[com] = serial.isEmpty() ? info : usbAdapter(com, 0x0403, 0x6001, serial);
    }
    void unplug(int com)
    {
        comDir.unlink(com);
        port.setOpenError(com, ENOENT);
        plugged.erase(com);
    }
    // The user picks `entry` from the list.
    void pick(const QString &entry)
    {
        const int index = ports()->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        ports()->setCurrentIndex(index);
        emit ports()->activated(index);
    }
    void clickConnect() { QTest::mouseClick(control<QPushButton>("CMD_Verbind"), Qt::LeftButton); }

    ComDir comDir;
    std::map<int, SerialDeviceInfo> plugged;
    std::deque<BoardModel> boardsAt;
    int nodes = 0;
};

// The chosen board unplugged: no other port takes its place, and Connect opens nothing. Back,
// under its number or another, it is chosen again; another adapter at its number is not.
TEST_F(PortFollowing, TheChoiceFollowsTheDevice)
{
    const struct {
        const char *name;
        int comNow;
        const char *serial;
        const char *shown;
    } cases[] = {
        {"back at its number", 33, "A50285BI", "Com 33"},
        {"back under another number", 34, "A50285BI", "Com 34"},
        {"another adapter at its number", 33, "FT4XQ1", "Not found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        plugIn(1);
        plugIn(33, "A50285BI");
        open();
        pick("Com 33");
        ASSERT_EQ(show(ports()->currentText()), "Com 33");

        unplug(33);
        window->followPlug();
        EXPECT_EQ(portList(), QStringList{"Com 1"});
        EXPECT_EQ(show(ports()->currentText()), "Not found");
        EXPECT_EQ(show(ports()->toolTip()).rfind("Com 33 (simulated board on Com 33 \\u{2014} USB Serial", 0), 0u)
            << show(ports()->toolTip());
        const int opens = port.opens();
        clickConnect();
        EXPECT_EQ(port.opens(), opens) << "Connect opened a port the field does not show";
        EXPECT_FALSE(window->link().isConnected());
        // It says why instead, and points to Find Com Ports.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.indexOf(QStringLiteral("Find Com Ports")), -1);
        boxes.clear();

        plugIn(c.comNow, c.serial);
        window->followPlug();
        EXPECT_EQ(show(ports()->currentText()), c.shown);
        if (std::string(c.shown) != "Not found") {
            clickConnect();
            ASSERT_TRUE(window->link().isConnected());
            EXPECT_EQ(window->link().portNumber(), c.comNow);
            clickConnect();
        }
        EXPECT_TRUE(boxes.empty());
        window.reset();
        unplug(1);
        unplug(c.comNow);
        forgetRememberedPort();
    }
}

// The board that answered last time, plugged in while the window is idle, is chosen as it comes,
// unless the user has picked another port since.
TEST_F(PortFollowing, TheRememberedBoardIsChosenWhenItComes)
{
    for (const bool userPicked : {false, true}) {
        SCOPED_TRACE(userPicked ? "the user picked Com 1" : "nothing picked");
        RememberedPort remembered;
        remembered.comNumber = 33;
        remembered.vendorId = 0x0403;
        remembered.productId = 0x6001;
        remembered.serialNumber = QStringLiteral("A50285BI");
        ASSERT_TRUE(saveRememberedPort(remembered));
        plugIn(1);
        plugIn(2);
        open();
        ASSERT_EQ(show(ports()->currentText()), "Com 2");
        if (userPicked)
            pick("Com 1");

        plugIn(34, "A50285BI");
        window->followPlug();
        EXPECT_EQ(portList(), (QStringList{"Com 1", "Com 2", "Com 34"}));
        EXPECT_EQ(show(ports()->currentText()), userPicked ? "Com 1" : "Com 34");

        // Another device coming leaves the choice alone.
        plugIn(35, "B11");
        window->followPlug();
        EXPECT_EQ(show(ports()->currentText()), userPicked ? "Com 1" : "Com 34");
        window.reset();
        for (int com : {1, 2, 34, 35})
            unplug(com);
    }
}

// A plug-in or unplug opens only the port whose device came: an idle board on another port is
// not restarted. Start-up and Find Com Ports open every port, as the design has them.
TEST_F(PortFollowing, APlugProbesOnlyWhatChanged)
{
    plugIn(1);
    plugIn(33, "A50285BI");
    open();
    EXPECT_EQ(port.opens(), 2) << "the start-up probes every port";

    plugIn(34, "B11");
    window->followPlug();
    EXPECT_EQ(port.opens(), 3) << "only the new port is probed";
    EXPECT_EQ(portList(), (QStringList{"Com 1", "Com 33", "Com 34"}));

    unplug(34);
    window->followPlug();
    window->followPlug();
    EXPECT_EQ(port.opens(), 3);
    EXPECT_EQ(portList(), (QStringList{"Com 1", "Com 33"}));

    // Replugged: a new node behind the same number is probed again, and only it.
    plugIn(33, "A50285BI");
    window->followPlug();
    EXPECT_EQ(port.opens(), 4);

    QTest::mouseClick(control<QPushButton>("CMD_ZoekPoorten"), Qt::LeftButton);
    EXPECT_EQ(port.opens(), 6);
    EXPECT_EQ(port.opens(), port.closes());
}

// A port another program holds is listed as in use and said so on Connect; a free port is shown
// first. Once the other program lets go the list says so by itself, and Connect reaches the board.
TEST_F(PortFollowing, APortInUseIsListedAsSuchUntilItIsLetGo)
{
    plugIn(1);
    plugIn(33, "A50285BI");
    port.setOpenError(33, EBUSY);
    open();
    EXPECT_EQ(portList(), (QStringList{"Com 1", "Com 33"}));
    EXPECT_EQ(show(ports()->currentText()), "Com 1") << "a free port is shown before one in use";
    EXPECT_TRUE(itemTip("Com 33").endsWith("In use by another program")) << show(itemTip("Com 33"));
    EXPECT_FALSE(itemTip("Com 1").contains("In use"));
    EXPECT_NE(ports()->toolTip().indexOf(QStringLiteral("(in use by another program)")), -1)
        << show(ports()->toolTip());
    auto *inUseCheck = window->findChild<QTimer *>(QStringLiteral("portInUseTimer"));
    ASSERT_NE(inUseCheck, nullptr);
    EXPECT_TRUE(inUseCheck->isActive());

    pick("Com 33");
    clickConnect();
    EXPECT_FALSE(window->link().isConnected());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The serial port is used by another program");
    boxes.clear();

    // The other program lets go.
    port.attach(33, boardsAt.back());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !itemTip("Com 33").contains("In use"); }, 5000));
    EXPECT_EQ(ports()->toolTip().indexOf(QStringLiteral("in use")), -1) << show(ports()->toolTip());
    EXPECT_FALSE(inUseCheck->isActive()) << "nothing is in use, nothing is looked at";
    EXPECT_EQ(show(ports()->currentText()), "Com 33");
    clickConnect();
    EXPECT_TRUE(window->link().isConnected());
    EXPECT_EQ(window->link().portNumber(), 33);
    EXPECT_TRUE(boxes.empty());
}

// With only ports in use, the highest of them is shown, so that Connect says why it cannot.
TEST_F(PortFollowing, OnlyPortsInUseShowTheHighest)
{
    plugIn(1);
    plugIn(33, "A50285BI");
    port.setOpenError(1, EBUSY);
    port.setOpenError(33, EBUSY);
    open();
    EXPECT_EQ(show(ports()->currentText()), "Com 33");
    clickConnect();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The serial port is used by another program");
}

// A device changed a moment before Connect, inside the settle time: Connect looks first, and
// writes nothing into the other device.
TEST_F(PortFollowing, ConnectLooksAtAChangeStillSettling)
{
    plugIn(33, "A50285BI");
    open();
    pick("Com 33");
    unplug(33);
    plugIn(33, "FT4XQ1");

    clickConnect();
    EXPECT_FALSE(window->link().isConnected());
    EXPECT_EQ(show(ports()->currentText()), "Not found");
    EXPECT_EQ(port.written(), "");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.indexOf(QStringLiteral("There is no port to connect to")), -1);
}

// Without udev the identity comes from sysfs: the tooltip names the adapter, and the remembered
// board is found at the next start after it was renumbered.
TEST_F(PortFollowing, WithoutUdevTheIdentityComesFromSysfs)
{
    FakeSysfs sysfs;
    const std::filesystem::path ftdi = sysfs.device("1-2", "0403", "6001", "FT232R USB UART");
    sysfs.set(ftdi, "manufacturer", "FTDI");
    sysfs.set(ftdi, "serial", "A50285BI");
    sysfs.tty(ftdi, "ttyUSB0/tty/ttyUSB0");
    const std::filesystem::path other = sysfs.device("1-3", "0403", "6001", "FT232R USB UART");
    sysfs.set(other, "serial", "B11");
    sysfs.tty(other, "ttyUSB1/tty/ttyUSB1");
    // Which tty each Com number's simulated board stands for.
    std::map<QString, QString> ttys;
    StripMixer::setSerialDeviceSource([&](const QString &device) {
        const auto it = ttys.find(device);
        return serialDeviceInfo(it != ttys.end() ? it->second : device);
    });
    const std::string udev = sysfs.root() + "/no-udev";
    ::setenv("STRIPMIXER_UDEV_DATA", udev.c_str(), 1);
    sysfs.setEnvironment();
    // Com 35 is a port without USB, the highest.
    const auto restart = [&](int ftdiAt, int otherAt) {
        ttys = {{QStringLiteral("simulated board on Com %1").arg(ftdiAt), QStringLiteral("/dev/ttyUSB0")},
                {QStringLiteral("simulated board on Com %1").arg(otherAt), QStringLiteral("/dev/ttyUSB1")}};
        window.reset();
        for (int com : {33, 34, 35}) {
            unplug(com);
            plugIn(com);
        }
        open();
    };

    restart(33, 34);
    EXPECT_EQ(show(itemTip("Com 33")),
              "simulated board on Com 33 \\u{2014} FT232R USB UART (0403:6001, FTDI), serial A50285BI");
    EXPECT_EQ(show(itemTip("Com 34")),
              "simulated board on Com 34 \\u{2014} FT232R USB UART (0403:6001), serial B11");
    EXPECT_EQ(show(ports()->currentText()), "Com 35");
    pick("Com 33");
    clickConnect();
    ASSERT_TRUE(window->link().isConnected());
    clickConnect();

    // Renumbered: the board is now behind Com 34, the other adapter behind Com 33.
    restart(34, 33);
    EXPECT_EQ(show(ports()->currentText()), "Com 34");
    ::unsetenv("STRIPMIXER_UDEV_DATA");
}

}  // namespace
}  // namespace stripmixer::test
