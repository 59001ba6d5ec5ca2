#include "Views/FocusInView.h"
#include "Views/AppEventFilter.h"

#include <QApplication>
#include <QMoveEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>

#include <utility>

namespace {

// The control's place in the area's viewport.
QRect inViewport(const QWidget* control, const QScrollArea* area)
{
    return QRect(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
}

// The application-wide event filter behind FocusInView::install().
class FocusInViewFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // The event's type first: events also reach objects that are being destroyed, whose
        // members must not be called.
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (receiver->isWidgetType())
                onGeometry(static_cast<QWidget*>(receiver), event);
            return false;
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
            if (!pending_.isEmpty() && receiver->isWidgetType())
                onScrolling(static_cast<QWidget*>(receiver));
            return false;
        default:
            return false;
        }
    }

private:
    void onGeometry(QWidget* changed, QEvent* event)
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !focus->isVisible())
            return;
        for (QWidget* p = focus->parentWidget(); p; p = p->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(p);
            QWidget* page = area ? area->widget() : nullptr;
            if (!page || !page->isAncestorOf(focus))
                continue;
            // Where the control stood in the viewport just before this change.
            QRect before = inViewport(focus, area);
            QRect viewport = area->viewport()->rect();
            if (event->type() == QEvent::Move) {
                // The page itself moves when it scrolls: that is the user's, or ours. A control
                // beside the focus moving does not move the focus.
                if (changed == page || !page->isAncestorOf(changed)
                    || (changed != focus && !changed->isAncestorOf(focus)))
                    continue;
                const auto* move = static_cast<QMoveEvent*>(event);
                before.translate(move->oldPos() - move->pos());
            } else {
                const auto* resize = static_cast<QResizeEvent*>(event);
                if (changed == area->viewport())
                    viewport = QRect(QPoint(0, 0), resize->oldSize());
                else if (changed == focus)
                    before.setSize(resize->oldSize());
                else
                    continue;
            }
            if (before.intersects(viewport))
                keep(area);
        }
    }

    // Brings the focus back into the area's view once the layout has settled.
    void keep(QScrollArea* area)
    {
        if (pending_.contains(area))
            return;
        pending_.append(area);
        if (pending_.size() == 1)
            QTimer::singleShot(0, this, &FocusInViewFilter::settle);
    }

    // The user scrolls a page (the wheel, a press on its bars) before its layout settled: it stays
    // where the user takes it.
    void onScrolling(QWidget* receiver)
    {
        pending_.removeIf([receiver](const QPointer<QScrollArea>& area) {
            return area && (area == receiver || area->isAncestorOf(receiver));
        });
    }

    void settle()
    {
        const QList<QPointer<QScrollArea>> areas = std::exchange(pending_, {});
        // The layouts still waiting to run first, so the page has its final size and places.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QWidget* focus = QApplication::focusWidget();
        for (const QPointer<QScrollArea>& area : areas) {
            if (!area || !focus || !focus->isVisible() || !area->widget() || !area->widget()->isAncestorOf(focus))
                continue;
            if (!area->viewport()->rect().contains(inViewport(focus, area)))
                area->ensureWidgetVisible(focus, 8, 24);
        }
    }

    QList<QPointer<QScrollArea>> pending_;
};

} // namespace

void FocusInView::install()
{
    installAppEventFilterOnce<FocusInViewFilter>();
}
