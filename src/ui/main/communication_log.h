#pragma once

// The communication log: every frame sent and every answer read. The text lives once, in the
// document on screen, and only its last kMaxLines lines: a window left connected for days does
// not grow. The exact text the program keeps (old text, CR, entry, CR) is read back from it.

#include <QPlainTextEdit>
#include <QString>

namespace stripmixer {

class CommunicationLog : public QPlainTextEdit {
    Q_OBJECT
public:
    // Lines kept; beyond them the oldest go, a batch at a time, and one line says so.
    static constexpr int kMaxLines = 5000;
    static constexpr int kTrimBatch = kMaxLines / 10;
    static const QString kDroppedNotice;

    explicit CommunicationLog(QWidget *parent = nullptr);

    // Adds CR + entry + CR. Only the new text is laid out, so the cost of an entry does not
    // depend on how long the log already is.
    void appendEntry(const QString &entry);
    void clearLog();

    // The exact text of the lines kept: CR between lines, every character as it came.
    QString text() const;
    // Lines let go so far.
    qint64 droppedLines() const { return m_dropped; }

    // What an entry looks like on screen: CR starts a line, LF is dropped, and other control
    // characters show as visible symbols so nothing an answer carries can break the log.
    static QString displayText(const QString &text);

private:
    // Lets the oldest lines go once there are too many, leaving the notice first.
    void trim();

    qint64 m_dropped = 0;
};

}  // namespace stripmixer
