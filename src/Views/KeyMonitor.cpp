#include "Views/KeyMonitor.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

// The application-wide event filter behind a started monitor. It is deleted when the monitor
// stops, or, when the monitor stops from inside its own handler, as soon as the handler returns.
class KeyMonitorFilter : public QObject {
public:
    KeyMonitorFilter(KeyMonitor::Handler handler, QPointer<QWidget>* window)
        : QObject(qApp), handler_(std::move(handler)), window_(window)
    {
        qApp->installEventFilter(this);
    }

    // Called by the monitor when it stops.
    void release()
    {
        handler_ = nullptr;
        window_ = nullptr;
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
            onPress(receiver, static_cast<QMouseEvent*>(event));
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
        if (!handler_ || !serves(receiver))
            return false;
        if (decided_.matches(event)) {
            // Seen already as its shortcut override: the second sight of the same press.
            if (event->type() == QEvent::KeyPress && lastWasOverride_) {
                lastWasOverride_ = false;
                return decided_.consumed;
            }
            if (event->type() == QEvent::KeyPress && lastPress_ == event)
                return decided_.consumed; // propagating to a parent
        }
        // The handler always sees a key press, also when the press first arrives as its
        // shortcut override.
        QKeyEvent press(QEvent::KeyPress, event->key(), event->modifiers(), event->nativeScanCode(),
                        event->nativeVirtualKey(), event->nativeModifiers(), event->text(), event->isAutoRepeat(),
                        event->count(), event->device());
        press.setTimestamp(event->timestamp());
        auto handler = handler_; // the handler may stop or destroy the monitor
        ++dispatching_;
        const bool consumed = handler(&press);
        --dispatching_;
        decided_ = {event->key(), event->modifiers(), event->timestamp(), event->isAutoRepeat(), event->text(), consumed, true};
        lastWasOverride_ = event->type() == QEvent::ShortcutOverride;
        lastPress_ = event->type() == QEvent::KeyPress ? event : nullptr;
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

    void onPress(QObject* receiver, QMouseEvent* event)
    {
        if (!handler_ || event->button() != Qt::LeftButton || !receiver->isWidgetType())
            return;
        QWidget* focus = static_cast<QWidget*>(receiver)->window()->focusWidget();
        if (!focus)
            return;
        const bool field = qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus);
        if (!field)
            return;
        const QPoint inField = focus->mapFromGlobal(event->globalPosition().toPoint());
        if (!focus->rect().contains(inField))
            focus->clearFocus();
    }

    // Removes and deletes this filter; nothing of it may be touched afterwards.
    void finish()
    {
        qApp->removeEventFilter(this);
        delete this;
    }

    KeyMonitor::Handler handler_;
    QPointer<QWidget>* window_;
    bool swallowOnly_ = false;
    Decided decided_;
    bool lastWasOverride_ = false;
    const QKeyEvent* lastPress_ = nullptr;
    int dispatching_ = 0;
    bool orphaned_ = false;
};

KeyMonitor::KeyMonitor(QWidget* window) : window_(window) {}

KeyMonitor::~KeyMonitor() { stop(); }

void KeyMonitor::setWindow(QWidget* window) { window_ = window; }

void KeyMonitor::start(Handler handler)
{
    stop();
    filter_ = new KeyMonitorFilter(std::move(handler), &window_);
}

void KeyMonitor::stop()
{
    if (!filter_)
        return;
    KeyMonitorFilter* filter = filter_;
    filter_ = nullptr;
    filter->release();
}
