#include "communication_log.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace stripmixer {

namespace {

// A line whose screen form cannot give its characters back (an LF, a C1 control) keeps them
// here, in place of the screen form's inverse; every other line has none.
class LineText : public QTextBlockUserData {
public:
    explicit LineText(QString text) : text(std::move(text)) {}
    QString text;
};

// The notice at the top once lines were dropped: no part of the text.
constexpr int kNoticeState = 1;

bool showsExactly(const QString &line)
{
    for (const QChar ch : line) {
        const char16_t code = ch.unicode();
        if (code == u'\n' || (code >= 0x80 && code < 0xA0) || code == 0x2028 || code == 0x2029
            || (code >= 0x2400 && code <= 0x2421) || code == QChar::ReplacementCharacter)
            return false;
    }
    return true;
}

// The characters of a line shown by displayText that gives them back.
QString fromScreen(const QString &shown)
{
    QString text = shown;
    for (QChar &ch : text) {
        const char16_t code = ch.unicode();
        if (code >= 0x2400 && code < 0x2420)
            ch = QChar(char16_t(code - 0x2400));
        else if (code == 0x2421)
            ch = QChar(char16_t(0x7F));
    }
    return text;
}

}  // namespace

const QString CommunicationLog::kDroppedNotice =
    QStringLiteral("(older lines dropped: the log keeps the last %1)").arg(CommunicationLog::kMaxLines);

CommunicationLog::CommunicationLog(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // A read-only log never needs undo, and the undo stack would grow with every entry.
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

QString CommunicationLog::displayText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t code = ch.unicode();
        if (code == u'\r')
            shown += QChar(u'\n');  // a new line on screen
        else if (code == u'\n')
            continue;
        else if (code < 0x20)
            shown += QChar(char16_t(0x2400 + code));  // the control pictures: NUL is U+2400
        else if (code == 0x7F)
            shown += QChar(char16_t(0x2421));
        else if (code >= 0x80 && code < 0xA0)
            shown += QChar(QChar::ReplacementCharacter);  // C1 controls may break lines
        else if (code == 0x2028 || code == 0x2029)
            shown += QChar(QChar::ReplacementCharacter);
        else
            shown += ch;
    }
    return shown;
}

void CommunicationLog::appendEntry(const QString &entry)
{
    const QString added = QChar(u'\r') + entry + QChar(u'\r');

    // Line by line, so a line that cannot be read back from the screen keeps its characters.
    // The entry begins with a CR and the log ends with one: each line has a block of its own.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    const QStringList lines = added.split(QChar(u'\r'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock();
        const QString &line = lines[i];
        if (line.isEmpty())
            continue;
        cursor.insertText(displayText(line));
        if (!showsExactly(line))
            cursor.block().setUserData(new LineText(line));
    }
    cursor.endEditBlock();
    trim();

    // The caret follows the end, as after every entry.
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void CommunicationLog::trim()
{
    QTextDocument *doc = document();
    const int blocks = doc->blockCount();
    if (blocks <= kMaxLines + kTrimBatch)
        return;
    // Whole lines after the first go, so every line kept stays in its own block, as it was; the
    // first becomes the notice, once.
    const int drop = blocks - kMaxLines - 1;
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    cursor.setPosition(doc->findBlockByNumber(1).position());
    cursor.setPosition(doc->findBlockByNumber(drop + 1).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_dropped += drop;
    QTextBlock first = doc->firstBlock();
    if (first.userState() != kNoticeState) {
        m_dropped += 1;
        cursor.setPosition(first.position());
        cursor.setPosition(first.position() + first.length() - 1, QTextCursor::KeepAnchor);
        cursor.insertText(kDroppedNotice);
        first = doc->firstBlock();
        first.setUserData(nullptr);
        first.setUserState(kNoticeState);
    }
    cursor.endEditBlock();
}

QString CommunicationLog::text() const
{
    QString text;
    bool first = true;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        if (block.userState() == kNoticeState)
            continue;
        if (!first)
            text += QChar(u'\r');
        first = false;
        if (const auto *kept = static_cast<const LineText *>(block.userData()))
            text += kept->text;
        else
            text += fromScreen(block.text());
    }
    return text;
}

void CommunicationLog::clearLog()
{
    m_dropped = 0;
    clear();
}

}  // namespace stripmixer
