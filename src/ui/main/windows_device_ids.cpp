#include "windows_device_ids.h"

#include <QStringList>

namespace stripmixer {

namespace {

// The four hex digits after `key` ("VID_") in `text`.
std::optional<quint16> hexAfter(const QString &text, QLatin1StringView key)
{
    const qsizetype at = text.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    const QString digits = text.mid(at + key.size(), 4);
    if (digits.size() != 4)
        return std::nullopt;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return static_cast<quint16>(value);
}

}  // namespace

DeviceIdFacts parseDeviceInstanceId(const QString &instanceId)
{
    DeviceIdFacts facts;
    const QStringList parts = instanceId.split(QChar(u'\\'));
    if (parts.size() < 2)
        return facts;
    const QString bus = parts[0].toUpper();
    const QString &hardware = parts[1];
    facts.vendorId = hexAfter(hardware, QLatin1StringView("VID_"));
    facts.productId = hexAfter(hardware, QLatin1StringView("PID_"));
    if (!facts.vendorId || !facts.productId) {
        facts.vendorId.reset();
        facts.productId.reset();
        return facts;
    }
    facts.isInterface = hardware.contains(QLatin1StringView("&MI_"), Qt::CaseInsensitive);

    if (bus == QLatin1StringView("USB")) {
        // A device without a serial number gets an id of Windows' making, with '&' in it.
        if (!facts.isInterface && parts.size() >= 3 && !parts[2].isEmpty()
            && !parts[2].contains(QChar(u'&')))
            facts.serialNumber = parts[2];
    } else if (bus == QLatin1StringView("FTDIBUS")) {
        // FTDI's own driver: "VID_0403+PID_6001+<serial><channel letter>"; the letter (A for
        // a one-channel chip) is the driver's, not the adapter's.
        const QStringList fields = hardware.split(QChar(u'+'));
        if (fields.size() >= 3 && fields[2].size() > 1)
            facts.serialNumber = fields[2].chopped(1);
    }
    return facts;
}

QString withoutPortSuffix(const QString &friendlyName, const QString &portName)
{
    const QString suffix = QStringLiteral(" (") + portName + QChar(u')');
    QString name = friendlyName.trimmed();
    if (!portName.isEmpty() && name.endsWith(suffix, Qt::CaseInsensitive))
        name.chop(suffix.size());
    return name.trimmed();
}

}  // namespace stripmixer
