#pragma once

// The port list (`ComboPoorten`) and the device it stands for. The list is probed in full at
// start-up and by "Find Com Ports"; a plug-in or unplug probes only the ports whose device came
// or changed, so an idle board on another port is not opened (and so not restarted). The choice
// follows the device: when the chosen port goes, the field shows no other port in its place, and
// when that device (or the remembered one, unless the user has chosen since) comes back, under
// whatever number, it is chosen again.

#include "port_details.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <optional>

class QComboBox;

namespace stripmixer {

class ArduinoNano;
class PortWatch;

class PortList : public QObject {
    Q_OBJECT
public:
    // Which port the field shows after a full scan: the highest, as the design has it; at
    // start-up the remembered device if it is listed.
    enum class Choice { Highest, Remembered };

    PortList(ArduinoNano &link, QComboBox &combo, QObject *parent = nullptr);

    // What the lists learn of the devices behind the ports; the system's by default.
    static void setDeviceSource(SerialDeviceSource source);

    // Start-up: the remembered port is read, every number probed, the device folders watched.
    void start();
    // Probes every Com number and lists those that open, each with its device in its tooltip.
    void scan(Choice choice);
    // Probes only the numbers whose device came or changed since the last look; the others keep
    // their entries without being opened.
    void follow();
    // Looks again at the ports listed as in use, so that one another program has let go of is
    // listed as free; nothing else is probed.
    void recheckInUse();
    // How often that is done while a port is in use.
    static constexpr int kInUseCheckMs = 500;
    // Before Connect: a change not yet looked at (inside the settle time) is looked at now, so
    // the field and its tooltip are what Connect opens.
    void catchUp();

    // A board answered on Com `number`: remembered for the next run, and chosen.
    void remember(int number, quint32 baudRate);
    // The device behind Com `number`, in words.
    QString describe(int number) const;
    // The rate the remembered board answered at, when that board is the one shown; else 0.
    quint32 rememberedRate() const;
    // Why the last look found no port for an adapter that is plugged in; "" when it had none.
    const QString &strandedAdapterMessage() const { return m_strandedAdapters; }

    PortWatch &watch() { return *m_watch; }

signals:
    // Devices came or went and things have settled (the watch's report).
    void plugSettled();

private:
    struct Entry {
        bool listed = false;     // could be opened, or is held by another program
        bool inUse = false;      // another program holds it: listed, but Connect waits for it
        QString refusal;         // why it was not listed, when that is worth saying
        SerialDeviceInfo info;
    };

    // Probes Com `number`; nothing when there is no device at all.
    std::optional<Entry> probe(int number, const QString &folderRefusal) const;
    // The combo's entries, tooltips and the stranded adapters' message from m_entries.
    void showEntries();
    // Shows Com `number` in the field; 0 shows no port.
    void show(int number);
    // The port a full look shows: the highest free one, else the highest in use; 0 for none.
    int highestListed() const;
    // The list's tooltip, from the entries and what has gone.
    void showListTip();
    QString entryTip(int number, const Entry &entry) const;
    // The in-use check runs only while a port is in use.
    void watchInUse();
    // The identity of the device listed at `number` (its number alone when it is not on USB).
    RememberedPort identityAt(int number) const;
    // Where the device with `identity` is listed now, or 0.
    int find(const RememberedPort &identity) const;
    std::map<int, SerialDeviceInfo> listedDevices() const;
    // The user picked an entry or typed a port.
    void userChose();

    ArduinoNano &m_link;
    QComboBox &m_combo;
    PortWatch *m_watch = nullptr;
    std::map<int, QByteArray> m_prints;  // what each Com number led to at the last look
    std::map<int, Entry> m_entries;      // every number that had a device then
    std::optional<RememberedPort> m_remembered;
    // The device the field stands for, kept while it is away; none before anything was shown.
    std::optional<RememberedPort> m_chosen;
    QString m_chosenDescription;
    bool m_userChose = false;  // since the start, so the remembered port no longer pulls
    QString m_strandedAdapters;
    QString m_goneNote;  // the chosen device has gone: said first in the list's tooltip
    QTimer *m_inUseCheck = nullptr;
};

}  // namespace stripmixer
