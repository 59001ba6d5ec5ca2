/*
 * An application-wide event filter changes how Qt moves the keyboard focus. When the focused
 * control is disabled, or a keyed one is hidden, its FocusOut is recorded as a loss, the FocusIn
 * of the control Qt picks next is undone, and the focus rests nowhere until the lost control or
 * its keyed successor can take it again or Tab moves on from its place. The filter also withholds
 * Space from buttons outside dialogs, scrolls to controls focused by keyboard, and sets the Tab
 * order of marked roots from their layouts, in a queued call.
 */
#include "Views/FocusRules.h"

#include "Views/FocusInView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QSet>

#include <utility>

namespace {

const char* const keyProperty = "focusRulesKey";
const char* const followsLayoutsProperty = "focusRulesFollowsLayouts";

bool isSpace(const QKeyEvent* event) { return event->key() == Qt::Key_Space || event->key() == Qt::Key_Select; }

bool fromKeyboard(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// What Tab stops at: shown, enabled, taking the focus by Tab, in that window.
bool isTabStop(const QWidget* w, const QWidget* window)
{
    return w->window() == window && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
        && !w->focusProxy();
}

// Unlike isTabStop, this ignores visibility and enabled state, so hidden and disabled controls get
// their place in the order too and have it once they show.
bool takesTab(const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy(); }

void inLayoutOrder(QWidget* w, QList<QWidget*>& stops);

void layoutItems(QLayout* layout, QList<QWidget*>& stops, QSet<QWidget*>& placed)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* child = item->widget(); child && !child->isWindow()) {
            // Recorded even when the child takes no Tab, or inLayoutOrder would visit it and its
            // whole subtree a second time.
            placed.insert(child);
            if (takesTab(child))
                stops << child;
            inLayoutOrder(child, stops);
        } else if (QLayout* inner = item->layout()) {
            layoutItems(inner, stops, placed);
        }
    }
}

// The Tab stops inside w: those its layout places first, in the layout's order, then the other
// children (a scroll area's page, widgets placed by hand) in the order they were made.
void inLayoutOrder(QWidget* w, QList<QWidget*>& stops)
{
    QSet<QWidget*> placed;
    if (QLayout* layout = w->layout())
        layoutItems(layout, stops, placed);
    for (QObject* object : w->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow() || placed.contains(child))
            continue;
        if (takesTab(child))
            stops << child;
        inLayoutOrder(child, stops);
    }
}

void orderByLayouts(QWidget* root)
{
    QList<QWidget*> stops;
    inLayoutOrder(root, stops);
    // Links neighbours pairwise: stops A, B, C give A to B, then B to C. With fewer than two stops
    // nothing changes.
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
}

// The application-wide event filter behind FocusRules::install().
class FocusRulesFilter : public QObject {
public:
    explicit FocusRulesFilter(QObject* parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, &FocusRulesFilter::focusChanged);
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return receiver->isWidgetType() && onKey(static_cast<QWidget*>(receiver), static_cast<QKeyEvent*>(event));
        case QEvent::FocusOut:
            if (receiver->isWidgetType())
                onFocusOut(static_cast<QWidget*>(receiver), static_cast<QFocusEvent*>(event)->reason());
            return false;
        case QEvent::FocusIn:
            return receiver->isWidgetType() && onFocusIn(static_cast<QWidget*>(receiver), static_cast<QFocusEvent*>(event)->reason());
        case QEvent::Show:
        case QEvent::EnabledChange:
            // A null window means nothing is lost, so nearly every Show costs one pointer test.
            if (lost_.window && receiver->isWidgetType())
                offerBack(static_cast<QWidget*>(receiver));
            return false;
        case QEvent::ChildAdded:
            // ChildAdded can arrive while the child is still being constructed and before it is in
            // a layout, so this only requests an order for later.
            if (receiver->isWidgetType() && static_cast<QChildEvent*>(event)->child()->isWidgetType())
                layoutChanged(static_cast<QWidget*>(receiver));
            return false;
        default:
            return false;
        }
    }

public:
    // Sets root's Tab order once the widgets made now are in their layouts.
    void reorderSoon(QWidget* root)
    {
        for (const QPointer<QWidget>& pending : std::as_const(reorders_))
            if (pending == root)
                return;
        reorders_.append(root);
        // Only the first root posts the call, and later ones join the same run. Adding ten widgets
        // in a row thus sorts their root once.
        if (reorders_.size() == 1)
            QMetaObject::invokeMethod(this, &FocusRulesFilter::reorder, Qt::QueuedConnection);
    }

private:
    void layoutChanged(QWidget* parent)
    {
        // The nearest marked ancestor wins. The mark is tested before isWindow, so a marked window
        // counts itself, while a change inside a child window never reaches a root beyond it.
        for (QWidget* w = parent; w; w = w->parentWidget()) {
            if (w->property(followsLayoutsProperty).toBool()) {
                reorderSoon(w);
                return;
            }
            if (w->isWindow())
                return;
        }
    }

    void reorder()
    {
        // The list is emptied before the work, so a request made meanwhile starts a new list and
        // posts its own call.
        const QList<QPointer<QWidget>> roots = std::exchange(reorders_, {});
        for (const QPointer<QWidget>& root : roots)
            if (root)
                orderByLayouts(root);
    }

    // The control whose focus is to come back, while it is.
    struct Lost {
        // Becomes null when the control is deleted; the key then still identifies a control
        // rebuilt in its place.
        QPointer<QWidget> control;
        QString key;
        QPointer<QWidget> window;
    };

    bool onKey(QWidget* receiver, QKeyEvent* event)
    {
        // Covers press and release alike, as a button reacts to both. Buttons in a QDialog keep
        // Space.
        if (isSpace(event) && qobject_cast<QAbstractButton*>(receiver) && !qobject_cast<QDialog*>(receiver->window())) {
            // Not for the button: on to its parents, and so to the screen's keys.
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab))
            return tabFromLost(receiver, event);
        return false;
    }

    // Tab or Shift+Tab while the focus is nowhere after a loss: on from the lost control's place.
    bool tabFromLost(QWidget* receiver, QKeyEvent* event)
    {
        // With no focus widget, keys go to the window itself, so any other receiver means the
        // focus is somewhere. Shift is not excluded because it sets the direction.
        if (!lost_.window || receiver != lost_.window || receiver->focusWidget()
            || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        // The lost control while it is there (disabled), else the shown one rebuilt in its place.
        QWidget* anchor = lost_.control;
        if ((!anchor || !anchor->isVisible()) && !lost_.key.isEmpty())
            for (QWidget* w : lost_.window->findChildren<QWidget*>())
                if (w->isVisible() && FocusRules::key(w) == lost_.key)
                    anchor = w;
        if (!anchor)
            return false;
        const bool forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        // The focus chain is a ring, so meeting the anchor again means there is no other stop.
        // With A, the lost B, a hidden C and D in the chain, Tab skips C and lands on D, and
        // Shift+Tab goes to A.
        for (QWidget* w = anchor;;) {
            w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
            if (!w || w == anchor)
                return false;
            if (isTabStop(w, lost_.window)) {
                w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                event->accept();
                return true;
            }
        }
    }

    void onFocusOut(QWidget* w, Qt::FocusReason reason)
    {
        // Switching windows or opening a popup takes the focus only for a while, and quiet_ marks
        // the filter's own calls; neither is a loss.
        if (quiet_ || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return;
        QWidget* window = w->window();
        const QString key = FocusRules::key(w);
        const bool disabled = !w->isEnabled();
        // Hiding counts only for a keyed control; disabling counts with or without a key.
        const bool rebuilt = !key.isEmpty() && !w->isVisible();
        if (!window->isVisible() || (!disabled && !rebuilt))
            return;
        lost_ = {w, key, window};
        // Qt hands the focus to the next control at once; that control gives it up again.
        handingOn_ = true;
    }

    bool onFocusIn(QWidget* w, Qt::FocusReason reason)
    {
        lastReason_ = reason;
        if (!handingOn_ || quiet_)
            return false;
        // Both flags change before clearFocus, which sends FocusOut and focusChanged from within
        // this call. Without quiet_, that FocusOut could be taken for a new loss.
        handingOn_ = false;
        quiet_ = true;
        w->clearFocus(); // also out of the focus chain of the scroll areas, so none scrolls to it
        quiet_ = false;
        return true;
    }

    void focusChanged(QWidget*, QWidget* now)
    {
        // If no control took the focus after a loss, the flag would still be set and would take
        // the focus from the next control the user picks.
        handingOn_ = false;
        if (quiet_ || !now)
            return;
        // A focus that lands anywhere ends the wait for the lost control, except when it only
        // comes back with its window's activation.
        if (lastReason_ != Qt::ActiveWindowFocusReason)
            lost_ = {};
        if (fromKeyboard(lastReason_))
            scrollIntoView(now);
    }

    void offerBack(QWidget* w)
    {
        // The key must not be empty here, or every control without one would match a lost control
        // without one.
        const bool same = w == lost_.control
            || (!lost_.key.isEmpty() && FocusRules::key(w) == lost_.key && w->window() == lost_.window);
        // A rebuilt control that shows while still disabled leaves lost_ as it is, and its later
        // EnabledChange offers the focus again.
        if (!same || !w->isEnabled() || !w->isVisible())
            return;
        lost_ = {};
        quiet_ = true;
        w->setFocus(Qt::OtherFocusReason);
        quiet_ = false;
        scrollIntoView(w); // where what changed meanwhile moved it
    }

    static void scrollIntoView(QWidget* w)
    {
        // Goes on past the first area, so with nested areas the inner one scrolls first and then
        // the outer ones.
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p))
                if (area->widget() && area->widget()->isAncestorOf(w))
                    area->ensureWidgetVisible(w, 8, 24);
    }

    Lost lost_;
    QList<QPointer<QWidget>> reorders_;
    // Kept from FocusIn because the focusChanged signal, which follows it, carries no reason.
    Qt::FocusReason lastReason_ = Qt::OtherFocusReason;
    bool handingOn_ = false;
    bool quiet_ = false;
};

} // namespace

namespace {

QPointer<FocusRulesFilter>& theFilter()
{
    // The filter is a child of qApp and goes with it; the QPointer then turns null, so install()
    // can serve a new application object.
    static QPointer<FocusRulesFilter> filter;
    return filter;
}

} // namespace

void FocusRules::install()
{
    QPointer<FocusRulesFilter>& filter = theFilter();
    if (filter || !qApp)
        return;
    filter = new FocusRulesFilter(qApp);
    qApp->installEventFilter(filter);
    FocusInView::install();
}

void FocusRules::followLayouts(QWidget* root)
{
    // Installing here frees callers from any order of calls. Without a qApp there is no filter,
    // and the root is only marked.
    install();
    root->setProperty(followsLayoutsProperty, true);
    if (FocusRulesFilter* filter = theFilter())
        filter->reorderSoon(root);
}

// A key should be unique within its window: offerBack gives the focus to the first match that
// becomes usable, whichever control that is.
void FocusRules::setKey(QWidget* control, const QString& key) { control->setProperty(keyProperty, key); }

QString FocusRules::key(const QWidget* control) { return control->property(keyProperty).toString(); }
