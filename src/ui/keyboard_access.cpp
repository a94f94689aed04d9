#include "keyboard_access.h"

#include "design.h"
#include "design_widgets.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <QStyleOption>

namespace stripmixer {

namespace {

// Which of the interfaces below a widget is to have; the factory reads it.
const char *const kKindProperty = "stripmixerAccessibleKind";
const char *const kRoleProperty = "stripmixerAccessibleRole";
const char *const kFromBottomProperty = "stripmixerFromBottom";
const char *const kNameProperty = "stripmixerNameProperty";

enum class Kind { LevelBar = 1, PixelButton };

Kind kindOf(const QObject *object)
{
    return static_cast<Kind>(object->property(kKindProperty).toInt());
}

// A scroll bar the user sets a level with, said as a slider whose value is the one its label
// shows; the arrows' actions are offered as increase and decrease.
class LevelBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit LevelBarAccessible(QScrollBar *bar)
        : QAccessibleWidget(bar, QAccessible::Slider)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(shown(bar()->value()));
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return shown(bar()->value()); }
    void setCurrentValue(const QVariant &value) override { bar()->setValue(shown(value.toInt())); }
    QVariant maximumValue() const override { return bar()->maximum(); }
    QVariant minimumValue() const override { return bar()->minimum(); }
    QVariant minimumStepSize() const override { return bar()->singleStep(); }

    QStringList actionNames() const override
    {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        const bool up = name == increaseAction();
        if (!up && name != decreaseAction())
            return QAccessibleWidget::doAction(name);
        // Increasing the shown value of a bar read from the bottom moves it towards its top.
        const bool add = up != fromBottom();
        bar()->triggerAction(add ? QAbstractSlider::SliderSingleStepAdd
                                 : QAbstractSlider::SliderSingleStepSub);
    }

private:
    QScrollBar *bar() const { return static_cast<QScrollBar *>(widget()); }
    bool fromBottom() const { return bar()->property(kFromBottomProperty).toBool(); }
    // The same mapping either way: a position to the value shown, and back.
    int shown(int v) const { return fromBottom() ? bar()->maximum() + bar()->minimum() - v : v; }
};

// A pixel button: a button that is on while it shows a colour.
class PixelButtonAccessible : public QAccessibleWidget {
public:
    explicit PixelButtonAccessible(QAbstractButton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = isLit(widget());
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction() || name == toggleAction())
            static_cast<QAbstractButton *>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }

    static bool isLit(const QWidget *button) { return backColor(button) != buttonFace(); }
};

// The title and the publisher's address: labels that act as buttons.
class ClickableLabelAccessible : public QAccessibleWidget {
public:
    explicit ClickableLabelAccessible(ClickableLabel *label)
        : QAccessibleWidget(label, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            s = static_cast<ClickableLabel *>(widget())->text();
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            static_cast<ClickableLabel *>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface *designInterface(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    if (className == QLatin1String("stripmixer::ClickableLabel"))
        return new ClickableLabelAccessible(static_cast<ClickableLabel *>(widget));
    switch (kindOf(object)) {
    case Kind::LevelBar:
        if (auto *bar = qobject_cast<QScrollBar *>(object))
            return new LevelBarAccessible(bar);
        break;
    case Kind::PixelButton:
        if (auto *button = qobject_cast<QAbstractButton *>(object))
            return new PixelButtonAccessible(button);
        break;
    }
    const QVariant role = object->property(kRoleProperty);
    if (role.isValid())
        return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    return nullptr;
}

void drawFocusFrame(QWidget *widget)
{
    QPainter painter(widget);
    // Inside the widget's border, as the system draws it on a button.
    const QRect frame = widget->rect().adjusted(2, 2, -3, -3);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(frame);
    QPen dashes(Qt::black, 1, Qt::CustomDashLine);
    dashes.setDashPattern({2, 2});
    painter.setPen(dashes);
    painter.drawRect(frame);
}

// Paints the focus after the widget has painted itself.
class FocusPainter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::Paint: {
            if (m_painting)
                return false;
            // The widget's own painting first, sent past this filter, then the focus over it.
            m_painting = true;
            QCoreApplication::sendEvent(widget, event);
            m_painting = false;
            QStyleOption option;
            option.initFrom(widget);
            if ((option.state & QStyle::State_HasFocus)
                && (option.state & QStyle::State_KeyboardFocusChange))
                drawFocusFrame(widget);
            return true;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            widget->update();  // not every widget repaints on a change of focus
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool m_painting = false;
};

class EnterClicks : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat()
            || key->modifiers() & ~Qt::KeypadModifier)
            return false;
        auto *button = static_cast<QAbstractButton *>(watched);
        if (!button->isEnabled())
            return false;
        button->click();
        return true;
    }
};

// The keys of a level bar act as the system's scroll bars have them act, whatever the bar's
// orientation: Up and Left as a click on the arrow towards the minimum, Down and Right towards
// the maximum, Page Up and Page Down as a click on the track; held, they repeat as a held arrow.
class LevelKeys : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left: action = QAbstractSlider::SliderSingleStepSub; break;
        case Qt::Key_Down:
        case Qt::Key_Right: action = QAbstractSlider::SliderSingleStepAdd; break;
        case Qt::Key_PageUp: action = QAbstractSlider::SliderPageStepSub; break;
        case Qt::Key_PageDown: action = QAbstractSlider::SliderPageStepAdd; break;
        case Qt::Key_Home: action = QAbstractSlider::SliderToMinimum; break;
        case Qt::Key_End: action = QAbstractSlider::SliderToMaximum; break;
        default: return false;
        }
        static_cast<QScrollBar *>(watched)->triggerAction(action);
        return true;
    }
};

// A control that disables itself while it works (Connect during the handshake) loses the focus to
// the next control; it takes it back when enabled, unless the user has moved it since.
class FocusThroughDisable : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::FocusOut && !widget->isEnabled()) {
            m_lost = true;
        } else if (event->type() == QEvent::EnabledChange && widget->isEnabled() && m_lost) {
            m_lost = false;
            QWidget *now = widget->window()->focusWidget();
            if (now && now == nextStop(widget))
                widget->setFocus(Qt::OtherFocusReason);
        } else if (event->type() == QEvent::FocusIn) {
            m_lost = false;
        }
        return false;
    }

private:
    // Where Tab goes from `widget`: where Qt moved the focus when it was disabled.
    static QWidget *nextStop(QWidget *widget)
    {
        for (QWidget *next = widget->nextInFocusChain(); next && next != widget;
             next = next->nextInFocusChain()) {
            if ((next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled()
                && !next->focusProxy())
                return next;
        }
        return nullptr;
    }

    bool m_lost = false;
};

// Keeps what a screen reader reads of a widget in step with what the widget shows.
class ReaderFollower : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::DynamicPropertyChange) {
            const QByteArray property = widget->property(kNameProperty).toByteArray();
            if (!property.isEmpty()
                && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == property)
                widget->setAccessibleName(widget->property(property.constData()).toString());
        } else if (event->type() == QEvent::PaletteChange) {
            if (kindOf(widget) == Kind::PixelButton) {
                QAccessible::State changed;
                changed.checked = true;
                QAccessibleStateChangeEvent change(widget, changed);
                QAccessible::updateAccessibility(&change);
            } else {
                widget->setAccessibleDescription(colourInWords(backColor(widget)));
            }
        }
        return false;
    }
};

// A widget's interface is made the first time anything asks for it, and setting a caption or a
// value already does; one made before the widget was marked is dropped for the right one.
void forgetInterface(QWidget *widget)
{
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

template <class Filter>
void installOnce(QWidget *widget, const char *name)
{
    if (widget->findChild<Filter *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new Filter(widget);
    filter->setObjectName(QString::fromLatin1(name));
    widget->installEventFilter(filter);
}

}  // namespace

void installAccessibleInterfaces()
{
    static const bool installed = [] {
        QAccessible::installFactory(designInterface);
        return true;
    }();
    (void)installed;
}

void showKeyboardFocus(QWidget *widget)
{
    installOnce<FocusPainter>(widget, "stripmixerFocusPainter");
}

void clickOnEnter(QAbstractButton *button)
{
    installOnce<EnterClicks>(button, "stripmixerEnterClicks");
}

void makeLevelBar(QScrollBar *bar, const QString &name, bool fromBottom)
{
    bar->setProperty(kKindProperty, static_cast<int>(Kind::LevelBar));
    bar->setProperty(kFromBottomProperty, fromBottom);
    forgetInterface(bar);
    bar->setAccessibleName(name);
    // A click on the bar gives it the keys too, as it does on the system's own scroll bars.
    bar->setFocusPolicy(Qt::StrongFocus);
    installOnce<LevelKeys>(bar, "stripmixerLevelKeys");
    showKeyboardFocus(bar);
}

void keepFocusThroughDisable(QWidget *widget)
{
    installOnce<FocusThroughDisable>(widget, "stripmixerFocusThroughDisable");
}

void makePixelButton(QAbstractButton *button, int pixel)
{
    button->setProperty(kKindProperty, static_cast<int>(Kind::PixelButton));
    forgetInterface(button);
    button->setAccessibleName(QStringLiteral("Pixel %1").arg(pixel));
    installOnce<ReaderFollower>(button, "stripmixerReaderFollower");
}

void nameFollowsProperty(QWidget *widget, const char *property)
{
    widget->setProperty(kNameProperty, QByteArray(property));
    widget->setAccessibleName(widget->property(property).toString());
    installOnce<ReaderFollower>(widget, "stripmixerReaderFollower");
}

void describeBackColor(QWidget *widget)
{
    widget->setAccessibleDescription(colourInWords(backColor(widget)));
    installOnce<ReaderFollower>(widget, "stripmixerReaderFollower");
}

void setAccessibleRole(QWidget *widget, QAccessible::Role role)
{
    widget->setProperty(kRoleProperty, static_cast<int>(role));
    forgetInterface(widget);
}

QString colourInWords(const QColor &color)
{
    return QStringLiteral("Red %1, green %2, blue %3").arg(color.red()).arg(color.green()).arg(color.blue());
}

}  // namespace stripmixer
