/*
 * Keeps the port combo in step with the Com numbers that have a device: m_entries holds one probe
 * result per number, m_prints the fingerprints seen at the last look. scan probes every number,
 * follow only the numbers whose fingerprint changed, and recheckInUse only those held by another
 * program, on a timer that watchInUse runs while any is. After each look showEntries rebuilds the
 * items and tooltips, then show puts a port in the field and identityAt records its device in
 * m_chosen, so that find can locate it again under another number.
 */
#include "port_list.h"

#include "arduino_nano.h"
#include "com_ports.h"
#include "port_memory.h"
#include "port_watch.h"
#include "usb_adapters.h"
#include "wire_text.h"
#include "link_state.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <set>

namespace stripmixer {

namespace {

SerialDeviceSource &deviceSource()
{
    // One source shared by every PortList; setDeviceSource swaps it, and an empty function puts
    // the system's back.
    static SerialDeviceSource source = serialDeviceInfo;
    return source;
}

QString entryName(int number)
{
    // "Com 3": the text the combo's items are found by.
    return QStringLiteral("Com %1").arg(number);
}

}  // namespace

PortList::PortList(ArduinoNano &link, QComboBox &combo, QObject *parent)
    : QObject(parent), m_link(link), m_combo(combo), m_watch(new PortWatch(this)),
      m_inUseCheck(new QTimer(this))
{
    // The watch's settled signal is passed on as this list's own plugSettled.
    connect(m_watch, &PortWatch::settled, this, &PortList::plugSettled);
    // A program letting go of a port says nothing; the lock table is cheap to read, and only the
    // ports in use are looked at.
    m_inUseCheck->setObjectName(QStringLiteral("portInUseTimer"));
    // Not started here: watchInUse starts it only while some entry is in use.
    m_inUseCheck->setInterval(kInUseCheckMs);
    connect(m_inUseCheck, &QTimer::timeout, this, &PortList::recheckInUse);
    // Only the user's own picks and keys: the program's changes to the field raise neither.
    connect(&m_combo, &QComboBox::activated, this, &PortList::userChose);
    // Only an editable combo has a line edit; without one, picks from the list are all that count.
    if (QLineEdit *edit = m_combo.lineEdit())
        connect(edit, &QLineEdit::textEdited, this, &PortList::userChose);
}

void PortList::setDeviceSource(SerialDeviceSource source)
{
    deviceSource() = source ? std::move(source) : SerialDeviceSource(serialDeviceInfo);
}

void PortList::start()
{
    // Read before the scan, so that Choice::Remembered can find it.
    m_remembered = loadRememberedPort();
    scan(Choice::Remembered);

    QStringList watched{QStringLiteral("/dev")};
    // A folder named by STRIPMIXER_COM_DIR is watched besides /dev when it is set and not empty.
    if (const QString comFolder = qEnvironmentVariable("STRIPMIXER_COM_DIR"); !comFolder.isEmpty())
        watched << comFolder;
    m_watch->watch(watched);
}

std::optional<PortList::Entry> PortList::probe(int number, const QString &folderRefusal) const
{
    int error = 0;
    Entry entry;
    // Three outcomes: held by another program (listed, in use); refused for permission (not
    // listed, with a reason); any other error (no entry at all).
    if (!m_link.PortExists(number, error) && SystemErrors::isInUse(error)) {
        // There, but held by another program: listed as such, so that Connect says so.
        entry.listed = true;
        entry.inUse = true;
    } else if (error != 0) {
        // Not listed, as a port that cannot be opened; but say why, or the commonest problem on
        // Linux (not in the dialout group) would look like "no board".
        if (!SystemErrors::isPermissionDenied(error))
            return std::nullopt;
        // A refusal of the Com folder as a whole stands for every number; showListTip drops the
        // duplicates, so it is said once.
        entry.refusal = folderRefusal.isEmpty()
                            ? entryName(number) + QStringLiteral(": ")
                                  + QString::fromStdString(permissionHint(number))
                            : folderRefusal;
        return entry;
    }
    entry.listed = true;
    // Only a listed entry learns its device; a refused one keeps an empty info.
    entry.info = deviceSource()(QString::fromStdString(m_link.port().deviceName(number)));
    return entry;
}

void PortList::scan(Choice choice)
{
    // Taken before the probes, so a device that comes during them is looked at again.
    m_prints = PortWatch::fingerprints();
    m_entries.clear();
    const QString folderRefusal = QString::fromStdString(comFolderRefusal());
    // Each number is opened here, which is why follow avoids a full scan.
    for (int number = kFirstComNumber; number <= kLastComNumber; ++number)
        if (std::optional<Entry> entry = probe(number, folderRefusal))
            m_entries[number] = std::move(*entry);
    showEntries();

    // With Com 3 free and Com 5 in use, 3 is shown; under Choice::Remembered a remembered device
    // found at 5 shows 5 instead.
    int shown = highestListed();
    if (choice == Choice::Remembered && m_remembered)
        if (const int remembered = find(*m_remembered))
            shown = remembered;
    // Cleared before show(0), so that a full scan finding nothing writes no "has gone" note.
    if (shown == 0)
        m_chosen.reset();
    show(shown);
    if (shown != 0)
        m_chosen = identityAt(shown);
}

void PortList::follow()
{
    const std::map<int, QByteArray> prints = PortWatch::fingerprints();
    if (prints == m_prints)
        return;

    // The numbers seen before or now, so that both departures and arrivals are handled.
    std::set<int> numbers;
    for (const auto &[number, print] : m_prints)
        numbers.insert(number);
    for (const auto &[number, print] : prints)
        numbers.insert(number);
    const QString folderRefusal = QString::fromStdString(comFolderRefusal());
    std::set<int> changed;
    for (const int number : numbers) {
        const auto now = prints.find(number);
        const auto before = m_prints.find(number);
        if (now != prints.end() && before != m_prints.end() && now->second == before->second)
            continue;  // the same device: its entry stands, unopened
        // Changed or gone, the old entry goes; a number with no device now stays without one.
        m_entries.erase(number);
        if (now == prints.end())
            continue;
        // Holds each number whose device is new or different, whether its probe lists it or not.
        changed.insert(number);
        if (std::optional<Entry> entry = probe(number, folderRefusal))
            m_entries[number] = std::move(*entry);
    }
    m_prints = prints;
    showEntries();

    int shown = 0;
    // The remembered board coming back is taken as the user's wish, until the user has chosen.
    if (!m_userChose && m_remembered)
        if (const int remembered = find(*m_remembered); changed.count(remembered))
            shown = remembered;
    // Next the chosen device wherever it is now; when it is away, shown stays 0 and show writes
    // the "has gone" note.
    if (shown == 0 && m_chosen)
        shown = find(*m_chosen);
    // The highest port is taken only when the field stands for no device at all.
    if (shown == 0 && !m_chosen)
        shown = highestListed();
    show(shown);
    if (shown != 0)
        m_chosen = identityAt(shown);
}

void PortList::catchUp()
{
    if (PortWatch::fingerprints() != m_prints)
        follow();
}

void PortList::recheckInUse()
{
    // A connection of this window's own leaves the list alone, as a plug does.
    if (m_link.state() != LinkState::Closed)
        return;
    bool changed = false;
    const QString folderRefusal = QString::fromStdString(comFolderRefusal());
    for (auto &[number, entry] : m_entries) {
        if (!entry.inUse)
            continue;
        std::optional<Entry> now = probe(number, folderRefusal);
        // A device that went or changed hands is the plug's business (follow()).
        if (!now || !now->listed || now->inUse)
            continue;
        changed = true;
        entry = std::move(*now);
        // Told in place: the field and the open list stay as the user has them.
        if (const int index = m_combo.findText(entryName(number)); index >= 0)
            m_combo.setItemData(index, entryTip(number, entry), Qt::ToolTipRole);
    }
    if (changed)
        showListTip();
    // Stops the timer once no entry is in use any more.
    watchInUse();
}

void PortList::watchInUse()
{
    const bool anyInUse = std::any_of(m_entries.begin(), m_entries.end(),
                                      [](const auto &entry) { return entry.second.inUse; });
    // Started only when idle, as starting a running QTimer restarts its interval.
    if (anyInUse && !m_inUseCheck->isActive())
        m_inUseCheck->start();
    else if (!anyInUse)
        m_inUseCheck->stop();
}

int PortList::highestListed() const
{
    int free = 0;
    int inUse = 0;
    for (const auto &[number, entry] : m_entries) {
        // Ascending order leaves the highest of each kind: free 2 and 4 with 6 in use gives 4;
        // only 6 in use gives 6.
        if (entry.listed && !entry.inUse)
            free = number;
        else if (entry.listed)
            inUse = number;
    }
    return free != 0 ? free : inUse;
}

QString PortList::entryTip(int number, const Entry &entry) const
{
    const QString description =
        describeDevice(QString::fromStdString(m_link.port().deviceName(number)), entry.info);
    return entry.inUse ? description + QStringLiteral("\nIn use by another program") : description;
}

void PortList::showEntries()
{
    // Rebuilt from scratch in number order; refused numbers appear only in the list's tooltip.
    m_combo.clear();
    for (const auto &[number, entry] : m_entries) {
        if (!entry.listed)
            continue;
        m_combo.addItem(entryName(number));
        m_combo.setItemData(m_combo.count() - 1, entryTip(number, entry), Qt::ToolTipRole);
    }
    // The gone note is cleared here; show(0) writes it again if the chosen device is still away.
    m_strandedAdapters = QString::fromStdString(strandedAdaptersMessage(strandedAdapters(sysfsRoot())));
    m_goneNote.clear();
    showListTip();
    watchInUse();
}

void PortList::showListTip()
{
    QStringList devices;
    QStringList refused;
    for (const auto &[number, entry] : m_entries) {
        if (!entry.listed) {
            refused << entry.refusal;
            continue;
        }
        const QString name = entryName(number);
        const QString device = QString::fromStdString(m_link.port().deviceName(number));
        // A number without a device path shows only "Com n".
        QString line = device.isEmpty() ? name : name + QStringLiteral(": ") + describeDevice(device, entry.info);
        if (entry.inUse)
            line += QStringLiteral(" (in use by another program)");
        devices << line;
    }
    // Several numbers can carry the same refusal of the Com folder.
    refused.removeDuplicates();
    if (devices.isEmpty())
        devices << QStringLiteral("No serial port could be opened");

    QStringList tip = devices + refused;
    if (!m_strandedAdapters.isEmpty())
        tip << QString(m_strandedAdapters).replace(QChar(u'\r'), QChar(u'\n'));
    m_combo.setToolTip(m_goneNote + tip.join(QChar(u'\n')));
}

void PortList::show(int number)
{
    if (number != 0) {
        const QString name = entryName(number);
        // A typed number that is not listed gets no current index, but the field still shows its
        // name.
        m_combo.setCurrentIndex(m_combo.findText(name));
        m_combo.setEditText(name);
        // Kept for a later "has gone" note, when the device may no longer be described.
        m_chosenDescription = describe(number);
        return;
    }
    m_combo.setCurrentIndex(-1);
    m_combo.setEditText(QStringLiteral("Not found"));
    // The device the field stood for has gone: nothing else takes its place, but say where it was.
    if (m_chosen && !m_chosenDescription.isEmpty()) {
        m_goneNote = entryName(m_chosen->comNumber) + QStringLiteral(" (") + m_chosenDescription
                     + QStringLiteral(") has gone; it is chosen again when it comes back.\n");
        showListTip();
    }
}

RememberedPort PortList::identityAt(int number) const
{
    RememberedPort identity;
    identity.comNumber = number;
    const auto it = m_entries.find(number);
    // Unlisted or not on USB: only the number, which findRememberedPort matches only to a non-USB
    // device there.
    if (it == m_entries.end() || !it->second.info.isUsb())
        return identity;
    const SerialDeviceInfo &info = it->second.info;
    identity.vendorId = info.vendorId;
    identity.productId = info.productId;
    identity.serialNumber = info.serialNumber;
    identity.usbPlace = info.usbPlace;
    return identity;
}

std::map<int, SerialDeviceInfo> PortList::listedDevices() const
{
    std::map<int, SerialDeviceInfo> listed;
    for (const auto &[number, entry] : m_entries)
        if (entry.listed)
            listed[number] = entry.info;
    return listed;
}

int PortList::find(const RememberedPort &identity) const
{
    return findRememberedPort(identity, listedDevices());
}

void PortList::userChose()
{
    const int number = comNumberFromText(toWire(m_combo.currentText()));
    // Set for any pick or keystroke, so follow no longer brings the remembered board back.
    m_userChose = true;
    // A text naming no Com number gives 0: the field then stands for no device.
    if (number == 0) {
        m_chosen.reset();
        return;
    }
    m_chosen = identityAt(number);
    m_chosenDescription = describe(number);
}

void PortList::remember(int number, quint32 baudRate)
{
    RememberedPort port = identityAt(number);
    // A typed number not in m_entries gave identityAt only its number, so the device is asked for
    // here.
    if (!m_entries.count(number)) {
        // A typed port that was not listed: what it is now.
        const SerialDeviceInfo info =
            deviceSource()(QString::fromStdString(m_link.port().deviceName(number)));
        if (info.isUsb()) {
            port.vendorId = info.vendorId;
            port.productId = info.productId;
            port.serialNumber = info.serialNumber;
            port.usbPlace = info.usbPlace;
        }
    }
    port.baudRate = baudRate;
    saveRememberedPort(port);
    m_remembered = port;
    // Chosen as well, so that the next follow keeps this board in the field.
    m_chosen = port;
}

QString PortList::describe(int number) const
{
    const QString device = QString::fromStdString(m_link.port().deviceName(number));
    const auto it = m_entries.find(number);
    // An unlisted or refused number is looked up through the source.
    return describeDevice(device, it != m_entries.end() && it->second.listed
                                      ? it->second.info
                                      : deviceSource()(device));
}

quint32 PortList::rememberedRate() const
{
    if (!m_remembered || m_remembered->baudRate == 0)
        return 0;
    const int remembered = find(*m_remembered);
    // Remembered board found at Com 4 with "Com 4" in the field gives its rate; "Com 3" in the
    // field gives 0.
    return remembered != 0 && remembered == comNumberFromText(toWire(m_combo.currentText()))
               ? m_remembered->baudRate
               : 0;
}

}  // namespace stripmixer
