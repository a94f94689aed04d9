#pragma once

// The simulated Nano that takes uploads (stripmixer-simavr with a bootloader) as its own
// process, serving Com 7 in a COM folder; its flash kept in a file across "unplugging".

#include "intel_hex.h"
#include "pty.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stripmixer::test {

class NanoHost {
public:
    ~NanoHost() { stop(); }

    // Starts the Nano as Com 7 with `bootloader` (a .hex or "none") and `application` (empty:
    // erased). A flash kept from an earlier start wins over both. Waits (bounded) for its link.
    bool start(const QString &bootloader, const QString &application = {})
    {
        QStringList arguments{QStringLiteral("--com-dir"), QString::fromStdString(comDir.path()),
                              QStringLiteral("--com"), QStringLiteral("7"),
                              QStringLiteral("--bootloader"), bootloader,
                              QStringLiteral("--flash"), flashPath()};
        if (!application.isEmpty())
            arguments << QStringLiteral("--application") << application;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(STRIPMIXER_SIMAVR_PATH), arguments);
        if (!m_process.waitForStarted(5000))
            return false;
        return QTest::qWaitFor([this] { return QFileInfo::exists(linkPath()); }, 10000);
    }

    // Unplugs the board: its device goes, and its flash is kept for the next start.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString linkPath() const { return QString::fromStdString(comDir.path()) + QStringLiteral("/com7"); }
    QString flashPath() const { return QString::fromStdString(comDir.path()) + QStringLiteral("/flash.bin"); }

    // The flash as the board left it (after stop()).
    std::vector<std::uint8_t> flash() const
    {
        QFile file(flashPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }

    ComDir comDir;

private:
    QProcess m_process;
};

inline firmware::MemoryImage hexImage(const char *path)
{
    firmware::MemoryImage image;
    std::string error;
    EXPECT_TRUE(firmware::readIntelHex(path, image, error)) << error;
    return image;
}

// Whether `flash` holds the sketch's image in its application section, erased above it, and
// `bootloader` where it belongs.
inline ::testing::AssertionResult holdsSketch(const std::vector<std::uint8_t> &flash,
                                              const char *bootloader)
{
    if (flash.size() != 32768)
        return ::testing::AssertionFailure() << "no flash kept (" << flash.size() << " bytes)";
    const firmware::MemoryImage boot = hexImage(bootloader);
    std::vector<std::uint8_t> expected = firmware::layOut(hexImage(STRIPMIXER_FIRMWARE_HEX), 32768);
    for (const auto &[address, value] : boot)
        expected[address] = value;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (flash[i] != expected[i])
            return ::testing::AssertionFailure()
                   << "flash differs at byte " << i << ": " << int(flash[i])
                   << " where the image has " << int(expected[i]);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace stripmixer::test
