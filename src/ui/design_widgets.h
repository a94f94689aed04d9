#pragma once

// Small widgets that give the window its designed look and events.

#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>

class QAbstractButton;

namespace stripmixer {

// A graphical button shows `image` with white left out (the design's mask colour); a null
// image leaves the button without a picture.
void showMaskedPicture(QAbstractButton *button, QPixmap image);

// Makes a widget with `make` while the application's font is `font`, the font it will show in.
// Some widgets lay out text in the application's font while they are being made (a line edit its
// text, a text box its empty document); in the default font that loads a font engine nothing in
// the window draws with.
template <typename Make>
auto madeInFont(const QFont &font, Make make) -> decltype(make())
{
    const QFont applicationFont = QGuiApplication::font();
    // The base class's setter: QApplication's would also tell every widget of the change.
    QGuiApplication::setFont(font);
    auto *made = make();
    QGuiApplication::setFont(applicationFont);
    return made;
}

// An editable combo box also reports activated() when Enter, or leaving the box, finds the typed
// text in its list. After markTypedActivations, activatedByTyping tells such a match, while it is
// being reported, from an entry picked from the list.
void markTypedActivations(QComboBox *combo);
bool activatedByTyping(const QComboBox *combo);

// A combo box that builds its drop-down list when the list is first needed. A stock combo builds
// it (a list view, its scroll bars and a popup frame) on every change of font, so giving it the
// design's font at start-up would build a list nobody may open. The list, once built, takes the
// box's font as it does in a stock combo.
class DesignCombo : public QComboBox {
public:
    explicit DesignCombo(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;
};

// A frame as designed: an etched border with its caption on the top line, drawn in its own
// caption colour so the children keep their own text colours. Borderless frames are plain
// coloured panels.
class DesignFrame : public QGroupBox {
    Q_OBJECT
public:
    explicit DesignFrame(const QString &caption, QWidget *parent = nullptr);

    QColor captionColor() const { return m_captionColor; }
    void setCaptionColor(const QColor &color);
    bool hasBorder() const { return m_border; }
    void setBorder(bool border);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_captionColor = Qt::black;
    bool m_border = true;
};

// A label or picture that reports clicks, like the title and the status bar's address. Tab
// reaches it, and Space or Enter clicks it there, as they do a button.
//
// A label that takes the focus lays its text out as a rich-text document, for selecting and
// links; this one shows plain text and takes no selection, so it is drawn as a plain label. Its
// text is given when it is made: set later, it would make that document after all.
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget *parent = nullptr) : ClickableLabel(QString(), parent) {}
    ClickableLabel(const QString &text, QWidget *parent);

    void click() { emit clicked(); }

signals:
    void clicked();

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    bool m_pressed = false;
    bool m_spacePressed = false;
};

}  // namespace stripmixer
