#include "design_widgets.h"
#include "design.h"
#include "keyboard_access.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>

namespace stripmixer {

QColor buttonFace()
{
    return QApplication::palette().color(QPalette::Button);
}

void setBackColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Button, color);
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setForeColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QColor foreColor(const QWidget *widget)
{
    return widget->palette().color(widget->foregroundRole());
}

QColor backColor(const QWidget *widget)
{
    return widget->palette().color(widget->backgroundRole());
}

void installDesignFonts()
{
    static const bool installed = [] {
        QFont::insertSubstitution(QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"));
        // Vera draws the same letters as its descendant DejaVu from a font file a tenth the size,
        // which the window then maps in place of DejaVu's.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Bitstream Vera Sans"), QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)installed;
}

namespace {

// The family that shows a design face here: the face, else its first installed substitute, else
// the face as named (the font system then picks). Asking for a family that is not installed
// makes every new size or weight search the fallbacks again, so each face is resolved once.
QString installedFamily(const QString &face)
{
    installDesignFonts();
    // The list of installed families; hasFamily would also ask fontconfig for aliases each time.
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(face, Qt::CaseInsensitive))
        return face;
    for (const QString &substitute : QFont::substitutes(face)) {
        if (installed.contains(substitute, Qt::CaseInsensitive))
            return substitute;
    }
    return face;
}

}  // namespace

QFont designFont(Face face, double points, bool bold, bool italic)
{
    static const QString comic = installedFamily(QStringLiteral("Comic Sans MS"));
    static const QString sansSerif = installedFamily(QStringLiteral("MS Sans Serif"));
    QFont font(face == Face::Comic ? comic : sansSerif);
    font.setPixelSize(qRound(points * 96.0 / 72.0));
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(false);
    font.setStyleHint(face == Face::Comic ? QFont::Cursive : QFont::SansSerif);
    return font;
}

void showMaskedPicture(QAbstractButton *button, QPixmap image)
{
    if (image.isNull()) {
        button->setIcon(QIcon());
        return;
    }
    // White left out in one pass over a copy with alpha; a mask bitmap would cost a second
    // picture and a composition at every paint.
    QImage picture = image.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb white = qRgb(255, 255, 255);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (line[x] == white)
                line[x] = 0;
        }
    }
    button->setIcon(QIcon(QPixmap::fromImage(std::move(picture))));
    button->setIconSize(image.size());
}

namespace {
const char *const kTypingProperty = "stripmixerTyping";
}  // namespace

void markTypedActivations(QComboBox *combo)
{
    // Giving the combo this edit makes it editable; setEditable would build an edit of its own.
    auto *edit = madeInFont(combo->font(), [combo] { return new QLineEdit(combo); });
    edit->setPalette(combo->palette());
    // A completer of the edit's own: the combo would otherwise take a completion as a pick too.
    auto *completer = new QCompleter(combo->model(), edit);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    edit->setCompleter(completer);

    // Slots run in the order they were connected: these two bracket the combo's own.
    const auto begin = [combo] { combo->setProperty(kTypingProperty, true); };
    const auto end = [combo] { combo->setProperty(kTypingProperty, false); };
    QObject::connect(edit, &QLineEdit::returnPressed, combo, begin);
    QObject::connect(edit, &QLineEdit::editingFinished, combo, begin);
    const QString text = combo->currentText();
    combo->setLineEdit(edit);
    combo->setEditText(text);
    QObject::connect(edit, &QLineEdit::returnPressed, combo, end);
    QObject::connect(edit, &QLineEdit::editingFinished, combo, end);
}

bool activatedByTyping(const QComboBox *combo)
{
    return combo->property(kTypingProperty).toBool();
}

DesignCombo::DesignCombo(QWidget *parent)
    : QComboBox(parent)
{
}

void DesignCombo::changeEvent(QEvent *event)
{
    // Without its list the combo has nothing more to update than any widget: its size hint is
    // first asked for later, in the new font.
    if (event->type() == QEvent::FontChange && !findChild<QAbstractItemView *>()) {
        QWidget::changeEvent(event);
        updateGeometry();
        return;
    }
    QComboBox::changeEvent(event);
}

DesignFrame::DesignFrame(const QString &caption, QWidget *parent)
    : QGroupBox(caption, parent)
{
    setAutoFillBackground(true);
}

void DesignFrame::setCaptionColor(const QColor &color)
{
    m_captionColor = color;
    update();
}

void DesignFrame::setBorder(bool border)
{
    m_border = border;
    update();
}

void DesignFrame::paintEvent(QPaintEvent *)
{
    if (!m_border)
        return;
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QString caption = title();
    // The line runs through the middle of the caption.
    const int top = caption.isEmpty() ? 0 : metrics.height() / 2;
    const QRect box = rect().adjusted(0, top, -1, -1);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(box.adjusted(1, 1, 0, 0));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    if (caption.isEmpty())
        return;
    const int left = 6;
    const int width = std::min(metrics.horizontalAdvance(caption) + 4, this->width() - left - 2);
    const QRect textRect(left, 0, width, metrics.height());
    painter.fillRect(textRect, palette().color(backgroundRole()));
    painter.setPen(m_captionColor);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, caption);
}

ClickableLabel::ClickableLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    // Tab only: a click with the mouse leaves the focus where it was, as before. After the text,
    // which a label taking the focus would lay out as a document.
    setFocusPolicy(Qt::TabFocus);
    showKeyboardFocus(this);
}

bool ClickableLabel::event(QEvent *event)
{
    // A label polished while it takes the focus makes its document there; polished as one that
    // does not, it stays a plain label. (A focus proxy would take the passing policy too.)
    if (event->type() == QEvent::Polish && focusPolicy() != Qt::NoFocus && !focusProxy()) {
        const Qt::FocusPolicy policy = focusPolicy();
        setFocusPolicy(Qt::NoFocus);
        const bool handled = QLabel::event(event);
        setFocusPolicy(policy);
        return handled;
    }
    return QLabel::event(event);
}

// The label's own focus handling would make the document too; the focus line is drawn by
// showKeyboardFocus and the keys are handled here.
void ClickableLabel::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
}

void ClickableLabel::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
}

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    // Taking the press makes the release come here too.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // A click is a press and a release on the label, as with a button.
    const bool click = m_pressed && event->button() == Qt::LeftButton
                       && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        emit clicked();
}

void ClickableLabel::keyPressEvent(QKeyEvent *event)
{
    // Held keys repeat nothing: one press, one click, as with a button.
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!plain)
            break;
        if (!event->isAutoRepeat())
            emit clicked();
        return;
    case Qt::Key_Space:
        if (!plain)
            break;
        // Space clicks when it is let go, as it does a button.
        if (!event->isAutoRepeat())
            m_spacePressed = true;
        return;
    default:
        break;
    }
    QLabel::keyPressEvent(event);
}

void ClickableLabel::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && m_spacePressed) {
        m_spacePressed = false;
        emit clicked();
        return;
    }
    QLabel::keyReleaseEvent(event);
}

}  // namespace stripmixer
