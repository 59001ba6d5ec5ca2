#include "Views/KeyMonitor.h"
#include "Views/AppEventFilter.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextEdit>

// The application-wide event filter behind a started monitor. It is deleted when the monitor
// stops, or, when the monitor stops from inside its own handler, as soon as the handler returns.
class KeyMonitorFilter : public QObject {
public:
    KeyMonitorFilter(KeyMonitor::Handler handler, QPointer<QWidget>* window, QPointer<QWidget>* screen)
        : QObject(qApp), handler_(std::move(handler)), window_(window), screen_(screen)
    {
        qApp->installEventFilter(this);
    }

    // Called by the monitor when it stops.
    void release()
    {
        handler_ = nullptr;
        window_ = nullptr;
        screen_ = nullptr;
        if (dispatching_ > 0) {
            orphaned_ = true;
        } else {
            qApp->removeEventFilter(this);
            delete this;
        }
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            return onKey(receiver, static_cast<QKeyEvent*>(event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            onPress(receiver, static_cast<QMouseEvent*>(event));
            return false;
        case QEvent::FocusIn:
            noteFocus(receiver, static_cast<QFocusEvent*>(event));
            return false;
        default:
            return false;
        }
    }

private:
    // The last press decided: a press arrives first as a shortcut override and then as the key
    // press itself (and again for each parent it propagates to); it is decided only once.
    struct Decided {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        quint64 timestamp = 0;
        bool repeat = false;
        QString text;
        bool consumed = false;
        bool valid = false;

        bool matches(const QKeyEvent* e) const
        {
            return valid && e->key() == key && e->modifiers() == modifiers && e->timestamp() == timestamp
                && e->isAutoRepeat() == repeat && e->text() == text;
        }
    };

    // Pressing a modifier alone is not a key press of its own (it only changes the modifiers of
    // the presses that follow).
    static bool isModifierKey(int key)
    {
        switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
            return true;
        default:
            return false;
        }
    }

    bool serves(QObject* receiver) const
    {
        if (!receiver->isWidgetType() || !window_ || !*window_)
            return false;
        if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
            return false;
        return static_cast<QWidget*>(receiver)->window() == (*window_)->window();
    }

    bool onKey(QObject* receiver, QKeyEvent* event)
    {
        if (forwarding_)
            return false; // a Return handed to its field by endsEditing
        if (swallowOnly_) {
            // Stopped by its own handler, which used up a press that is still on its way.
            if (event->type() == QEvent::KeyPress && receiver->isWidgetType() && decided_.matches(event)) {
                finish();
                return true;
            }
            if (event->type() == QEvent::KeyPress)
                finish();
            return false;
        }
        if (!handler_ || isModifierKey(event->key()) || !serves(receiver))
            return false;
        if (decided_.matches(event)) {
            // The same press seen again: propagating to a parent widget, or arriving as the
            // key press after its shortcut override. It was decided the first time.
            const bool propagating = event == lastEvent_ && event->type() == lastType_;
            const bool afterOverride = event->type() == QEvent::KeyPress && lastType_ == QEvent::ShortcutOverride;
            if (propagating || afterOverride) {
                lastEvent_ = event;
                lastType_ = event->type();
                if (decided_.consumed && event->type() == QEvent::ShortcutOverride)
                    event->accept();
                return decided_.consumed;
            }
        }
        // The handler always sees a key press, also when the press first arrives as its
        // shortcut override.
        QKeyEvent press(QEvent::KeyPress, event->key(), event->modifiers(), event->nativeScanCode(),
                        event->nativeVirtualKey(), event->nativeModifiers(), event->text(), event->isAutoRepeat(),
                        event->count(), event->device());
        press.setTimestamp(event->timestamp());
        auto handler = handler_; // the handler may stop or destroy the monitor
        ++dispatching_;
        const bool consumed = endsEditing(&press) || (!orphaned_ && handler(&press));
        --dispatching_;
        decided_ = {event->key(), event->modifiers(), event->timestamp(), event->isAutoRepeat(), event->text(), consumed, true};
        lastEvent_ = event;
        lastType_ = event->type();
        if (consumed && event->type() == QEvent::ShortcutOverride)
            event->accept(); // shortcuts do not take the press; the press itself is swallowed next
        if (orphaned_ && dispatching_ == 0) {
            if (consumed && event->type() == QEvent::ShortcutOverride)
                swallowOnly_ = true; // stay until the press itself has been swallowed
            else
                finish();
        }
        return consumed;
    }

    QWidget* screen() const { return screen_ ? screen_->data() : nullptr; }

    // Qt has already given the focus to the control under the pointer, as its focus policy says,
    // when the press reaches the filter (and it reaches it again for each parent it goes on to).
    void onPress(QObject* receiver, QMouseEvent* event)
    {
        if (!handler_ || !receiver->isWidgetType())
            return;
        auto* pressed = static_cast<QWidget*>(receiver);
        QWidget* focus = pressed->window()->focusWidget();
        const bool singleLine = qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus);
        const bool text = singleLine || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus);
        if (text && focus->rect().contains(focus->mapFromGlobal(event->globalPosition().toPoint())))
            return; // a press in the field being edited
        QWidget* screen = this->screen();
        if (screen && (pressed == screen || screen->isAncestorOf(pressed))) {
            if (focus != screen)
                screen->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (!singleLine || event->button() != Qt::LeftButton)
            return;
        if (screen && screen->isAncestorOf(focus))
            screen->setFocus(Qt::OtherFocusReason);
        else
            focus->clearFocus();
    }

    // Remembers whether the single-line field taking the focus was reached by Tab.
    void noteFocus(QObject* receiver, QFocusEvent* event)
    {
        auto* field = qobject_cast<QLineEdit*>(receiver);
        if (!field)
            return;
        switch (event->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
            tabbedField_ = field;
            break;
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason:
            break; // the same focus coming back
        default:
            if (tabbedField_ == field)
                tabbedField_ = nullptr;
        }
    }

    // The end of a field's editing by keys, when the monitor has a screen (see setScreen): true
    // when the press was used up.
    bool endsEditing(QKeyEvent* press)
    {
        QWidget* screen = this->screen();
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!screen || !field || !screen->isAncestorOf(field)
            || (press->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (press->key() == Qt::Key_Escape) {
            screen->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if ((press->key() != Qt::Key_Return && press->key() != Qt::Key_Enter) || field == tabbedField_)
            return false;
        // The field takes the press as it would without the monitor (it may close, or end the
        // monitor), then the screen takes the focus unless the field gave it elsewhere.
        QPointer<QLineEdit> edited(field);
        forwarding_ = true;
        QCoreApplication::sendEvent(field, press);
        forwarding_ = false;
        if (!orphaned_ && edited && edited->hasFocus() && this->screen()) {
            // Its editing ended with the Return: the focus leaving does not end it a second time.
            const QSignalBlocker quiet(edited.data());
            this->screen()->setFocus(Qt::OtherFocusReason);
        }
        return true;
    }

    // Removes and deletes this filter; nothing of it may be touched afterwards.
    void finish()
    {
        qApp->removeEventFilter(this);
        delete this;
    }

    KeyMonitor::Handler handler_;
    QPointer<QWidget>* window_;
    QPointer<QWidget>* screen_;
    QPointer<QLineEdit> tabbedField_;
    bool forwarding_ = false;
    bool swallowOnly_ = false;
    Decided decided_;
    const QKeyEvent* lastEvent_ = nullptr; // only compared, never followed
    QEvent::Type lastType_ = QEvent::None;
    int dispatching_ = 0;
    bool orphaned_ = false;
};

KeyMonitor::KeyMonitor(QWidget* window) : window_(window) {}

KeyMonitor::~KeyMonitor() { stop(); }

void KeyMonitor::setWindow(QWidget* window) { window_ = window; }

void KeyMonitor::setScreen(QWidget* screen) { screen_ = screen; }

void KeyMonitor::start(Handler handler)
{
    stop();
    filter_ = new KeyMonitorFilter(std::move(handler), &window_, &screen_);
}

void KeyMonitor::stop()
{
    if (!filter_)
        return;
    KeyMonitorFilter* filter = filter_;
    filter_ = nullptr;
    filter->release();
}

namespace {

// The application-wide event filter behind ReturnKey::install().
class ReturnPresser : public QObject {
public:
    explicit ReturnPresser(QObject* parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // Only the press as it reaches the focused control, not as it goes on to the parents.
        auto* button = qobject_cast<QAbstractButton*>(receiver);
        if (!button || button != QApplication::focusWidget() || !button->isEnabled() || !button->isVisible())
            return false;
        event->accept(); // as a shortcut override: no shortcut on Return takes the press
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
            button->click(); // may delete the button
        return true;
    }
};

} // namespace

void ReturnKey::install()
{
    installAppEventFilterOnce<ReturnPresser>();
}
