// The window's icon is the desktop's icon: the same drawing as the SVG and the PNGs that are
// installed for the menu.

#include "window_rig.h"

#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace stripmixer::test {
namespace {

QString iconFile(const char *name)
{
    return QStringLiteral(STRIPMIXER_SOURCE_DIR "/src/resources/icons/") + QLatin1String(name);
}

QImage comparable(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The mean difference of the two pictures per channel, alpha included, from 0 to 255.
double meanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q)) + std::abs(qAlpha(p) - qAlpha(q));
        }
    }
    return sum / (4.0 * a.width() * a.height());
}

class WindowIcon : public WindowRig {};

TEST_F(WindowIcon, IsTheInstalledIconAndLooksLikeItsSvg)
{
    open();
    const QImage shown = comparable(window->windowIcon().pixmap(64, 64).toImage());
    ASSERT_EQ(shown.size(), QSize(64, 64));

    const QImage installed = comparable(QImage(iconFile("stripmixer_64.png")));
    ASSERT_FALSE(installed.isNull());
    EXPECT_TRUE(shown == installed) << "differs by " << meanDifference(shown, installed);

    // The SVG as the desktop's renderer draws it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString rendered = folder.filePath(QStringLiteral("icon.png"));
    QProcess rsvg;
    rsvg.start(QStringLiteral("rsvg-convert"),
               {QStringLiteral("-w"), QStringLiteral("64"), QStringLiteral("-h"),
                QStringLiteral("64"), QStringLiteral("-o"), rendered, iconFile("stripmixer.svg")});
    ASSERT_TRUE(rsvg.waitForFinished(30000)) << rsvg.errorString().toStdString();
    ASSERT_EQ(rsvg.exitCode(), 0) << rsvg.readAllStandardError().toStdString();
    const QImage svg = comparable(QImage(rendered));
    ASSERT_EQ(svg.size(), QSize(64, 64));
    // Two renderers never agree to the last bit at the edges; a changed shape or colour
    // moves the mean far more.
    EXPECT_LT(meanDifference(shown, svg), 1.5);
}

}  // namespace
}  // namespace stripmixer::test
