#pragma once

// Frames and answers carry one byte per character: Latin-1 here, the ANSI code page on Windows.

#include <QByteArray>
#include <QString>

#include <string>

namespace stripmixer {

inline QString fromWire(const std::string &bytes)
{
#ifdef Q_OS_WIN
    return QString::fromLocal8Bit(bytes.data(), qsizetype(bytes.size()));
#else
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
#endif
}

inline std::string toWire(const QString &text)
{
#ifdef Q_OS_WIN
    const QByteArray bytes = text.toLocal8Bit();
#else
    const QByteArray bytes = text.toLatin1();
#endif
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

}  // namespace stripmixer
