#include "Views/SheetFocus.h"
#include "Views/AppEventFilter.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

// Whether the modal window blocks the window: a modal for the whole application blocks every
// other window but its own transients; a window-modal one the windows it is a transient of and
// their other transients.
bool blocks(const QWindow* modal, const QWindow* window)
{
    if (!modal || !window || modal == window)
        return false;
    const auto chain = [](const QWindow* w) {
        QList<const QWindow*> list;
        for (; w; w = w->transientParent() ? w->transientParent() : w->parent())
            list << w;
        return list;
    };
    const QList<const QWindow*> ofWindow = chain(window);
    if (ofWindow.contains(modal))
        return false;
    if (modal->modality() == Qt::ApplicationModal)
        return true;
    const QList<const QWindow*> ofModal = chain(modal);
    for (const QWindow* w : ofWindow)
        if (ofModal.contains(w))
            return true;
    return false;
}

class Guard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::Expose:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowBlocked:
        case QEvent::WindowUnblocked:
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() && !pending_) {
                // Once the event has been handled whole (the toolkit's own activation included).
                pending_ = true;
                QMetaObject::invokeMethod(this, [this] { settle(); }, Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void settle()
    {
        pending_ = false;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !modal->windowHandle() || !modal->windowHandle()->isExposed())
            return;
        // Only while the program has the keyboard: a modal window never takes it from another
        // program.
        QWindow* focused = QGuiApplication::focusWindow();
        if (!focused || focused == modal->windowHandle() || !blocks(modal->windowHandle(), focused))
            return;
        modal->activateWindow();
    }

    bool pending_ = false;
};

} // namespace

void SheetFocus::install()
{
    installAppEventFilterOnce<Guard>();
}
