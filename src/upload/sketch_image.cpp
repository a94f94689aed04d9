/*
 * Lists the places where the sketch's .hex may be, in a fixed order, and picks the first of them
 * that is an existing file.
 */
#include "sketch_image.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace stripmixer {

QStringList sketchImageCandidates()
{
    const QString chosen = qEnvironmentVariable("STRIPMIXER_SKETCH_HEX");
    // When set, the variable replaces every other place, even if its file does not exist;
    // findSketchImage then returns an empty string.
    if (!chosen.isEmpty())
        return {chosen};
    const QString name = QString::fromLatin1(kSketchImageName);
    // The name the Arduino IDE's "Export compiled binary" gives it, for one copied there by hand.
    const QString exported = QString::fromLatin1(kSketchName) + QStringLiteral(".ino.hex");
    QStringList places;
    // Without an application object there is no program folder, so only the build's own image is
    // listed, when one was compiled in.
    if (QCoreApplication::instance()) {
        const QDir program(QCoreApplication::applicationDirPath());
        places << program.filePath(name) << program.filePath(exported)
               << QDir::cleanPath(program.filePath(QStringLiteral("../share/stripmixer/") + name));
    }
#ifdef STRIPMIXER_BUILD_SKETCH_HEX
    places << QStringLiteral(STRIPMIXER_BUILD_SKETCH_HEX);
#endif
    return places;
}

QString findSketchImage()
{
    // The order decides which image wins: the program's folder beats the share folder, and both
    // beat the build tree.
    for (const QString &place : sketchImageCandidates()) {
        if (QFileInfo(place).isFile())
            return place;
    }
    return {};
}

}  // namespace stripmixer
