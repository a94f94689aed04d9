#include "port_memory.h"

#include "arduino_nano.h"
#include "com_ports.h"

#include <QSettings>

#include <memory>

namespace stripmixer {

namespace {

std::unique_ptr<QSettings> settings()
{
    // Windows programs keep their settings in the registry, under the user's
    // Software\StripMixer, where the uninstaller finds them. Elsewhere INI, so a broken file is
    // a file the user can look at and delete.
#ifdef Q_OS_WIN
    constexpr QSettings::Format format = QSettings::NativeFormat;
#else
    constexpr QSettings::Format format = QSettings::IniFormat;
#endif
    return std::make_unique<QSettings>(format, QSettings::UserScope, QStringLiteral("StripMixer"),
                                       QStringLiteral("StripMixer"));
}

const QString kComKey = QStringLiteral("port/com");
const QString kVendorId = QStringLiteral("port/vendorId");
const QString kProductId = QStringLiteral("port/productId");
const QString kSerialNumber = QStringLiteral("port/serialNumber");
const QString kUsbPlace = QStringLiteral("port/usbPlace");
const QString kDevice = QStringLiteral("port/device");
const QString kBaudRateKey = QStringLiteral("port/baudRate");

// A USB id as written, "1a86"; nothing when absent or not four hex digits' worth.
std::optional<quint16> usbId(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    bool ok = false;
    const uint id = value.toString().toUInt(&ok, 16);
    if (!ok || id > 0xFFFF)
        return std::nullopt;
    return static_cast<quint16>(id);
}

}  // namespace

QString rememberedPortFile()
{
    return settings()->fileName();
}

std::optional<RememberedPort> loadRememberedPort()
{
    const std::unique_ptr<QSettings> file = settings();
    QSettings &stored = *file;
    if (stored.status() != QSettings::NoError)
        return std::nullopt;

    RememberedPort port;
    bool ok = false;
    port.comNumber = stored.value(kComKey).toString().toInt(&ok);
    if (!ok || port.comNumber < kFirstComNumber || port.comNumber > kLastComNumber)
        return std::nullopt;
    port.vendorId = usbId(stored.value(kVendorId));
    port.productId = usbId(stored.value(kProductId));
    if (!port.isUsb()) {
        port.vendorId.reset();
        port.productId.reset();
    } else if (const QVariant serial = stored.value(kSerialNumber);
               serial.typeId() == QMetaType::QString) {
        port.serialNumber = serial.toString();
    }
    if (const QVariant place = stored.value(kUsbPlace);
        port.isUsb() && place.typeId() == QMetaType::QString)
        port.usbPlace = place.toString();
    const qulonglong rate = stored.value(kBaudRateKey).toString().toULongLong(&ok);
    port.baudRate = ok && rate <= kHighestBaudRate ? static_cast<quint32>(rate) : 0;
    return port;
}

bool saveRememberedPort(const RememberedPort &port)
{
    const std::unique_ptr<QSettings> file = settings();
    QSettings &stored = *file;
    // A broken file is written over: the port that worked now is worth more than its remains.
    stored.remove(QStringLiteral("port"));
    stored.setValue(kComKey, port.comNumber);
    if (port.isUsb()) {
        stored.setValue(kVendorId, QStringLiteral("%1").arg(*port.vendorId, 4, 16, QChar(u'0')));
        stored.setValue(kProductId, QStringLiteral("%1").arg(*port.productId, 4, 16, QChar(u'0')));
        stored.setValue(kSerialNumber, port.serialNumber);
        if (!port.usbPlace.isEmpty())
            stored.setValue(kUsbPlace, port.usbPlace);
    }
    // For the reader of the file only.
    stored.setValue(kDevice, QString::fromStdString(comDevicePath(port.comNumber)));
    if (port.baudRate != 0)
        stored.setValue(kBaudRateKey, port.baudRate);
    stored.sync();
    // A broken file reports its format error still, but has been written over.
    return stored.status() != QSettings::AccessError;
}

}  // namespace stripmixer
