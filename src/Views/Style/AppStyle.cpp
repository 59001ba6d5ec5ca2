#include "Views/Style/AppStyle.h"

#include "Views/Style/Contrast.h"
#include "Views/Style/FocusRing.h"
#include "Views/Style/ThemeStore.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace {

// Whether the ring overlay of ViewKit shows the widget's focus: a visible child named "focusRing"
// of the widget or of one round it (the overlay shows only while the widget it watches has the
// focus, and one widget has it at a time).
bool ringedByOverlay(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        for (const QWidget* overlay :
             w->findChildren<QWidget*>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly))
            if (!overlay->isHidden())
                return true;
    return false;
}

// Whether the style draws the ring for what the option shows: it has the focus, and no overlay
// draws the ring already.
bool ringHere(const QStyleOption* option, const QWidget* widget)
{
    return option && (option->state & QStyle::State_HasFocus) && !ringedByOverlay(widget);
}

// The ring just inside box. On a fill it would vanish into (a selected row's highlight), the ring
// takes white, or where white does not stand out either the fill's own hue darkened to 3:1.
void drawRing(QPainter* painter, const QRect& box, qreal radius, const QStyleOption* option, const QWidget* widget,
              const QColor& fill = {})
{
    // The window's palette, as the overlay takes it: a widget under a style sheet of its own may
    // be handed another one.
    const bool dark = ThemeStore::isDarkPalette(widget ? widget->window()->palette() : option->palette);
    if (!fill.isValid() || Contrast::ratio(FocusRing::colour(dark), fill) >= Contrast::control) {
        FocusRing::paint(*painter, QRectF(box), radius, dark);
        return;
    }
    const QColor onFill = Contrast::ratio(Qt::white, fill) >= Contrast::control
        ? QColor(Qt::white)
        : Contrast::standingOut(fill, fill, Contrast::control);
    FocusRing::paintOnFill(*painter, QRectF(box), radius, 0, onFill);
}

// The property of an item view that says it has the focus from the keyboard.
const char* const focusByKeys = "vantorellFocusByKeys";

// Whether the item's focus frame is drawn in widget: everywhere but in an item view that took the
// focus from a click (or was clicked since).
bool itemRingShown(const QWidget* widget)
{
    const auto* view = qobject_cast<const QAbstractItemView*>(widget);
    return !view || view->property(focusByKeys).toBool();
}

// Where the style draws the ring for an option of type Option: has the base style draw the
// control through base from a copy of the option without the focus (so without its own sign of
// it), then the ring along the control's edge with corners of radius. False where it does not.
template <typename Option, typename Base>
bool drawnWithRing(const QStyleOption* option, QPainter* painter, const QWidget* widget, qreal radius, Base base)
{
    const auto* typed = qstyleoption_cast<const Option*>(option);
    if (!typed || !ringHere(option, widget))
        return false;
    Option plain = *typed;
    plain.state &= ~QStyle::State_HasFocus;
    base(&plain);
    drawRing(painter, option->rect, radius, option, widget);
    return true;
}

} // namespace

AppStyle::AppStyle() : QProxyStyle(QApplication::style()->name()) {}

void AppStyle::install()
{
    if (!qobject_cast<AppStyle*>(QApplication::style()))
        QApplication::setStyle(new AppStyle);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
    switch (element) {
    case PE_FrameFocusRect:
        // Asked for only where something has the focus (a list's current item, a tick box's
        // label); the platform style draws it faintly, or only after a key moved the focus.
        if (!ringedByOverlay(widget) && itemRingShown(widget)) {
            const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option);
            drawRing(painter, option->rect, 3, option, widget, focus ? focus->backgroundColor : QColor());
        }
        return;
    case PE_FrameLineEdit:
        if (drawnWithRing<QStyleOptionFrame>(option, painter, widget, 3, [&](const QStyleOption* plain) {
                QProxyStyle::drawPrimitive(element, plain, painter, widget);
            }))
            return;
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const
{
    const auto base = [&](const QStyleOption* plain) { QProxyStyle::drawControl(element, plain, painter, widget); };
    switch (element) {
    case CE_PushButton:
        // A default button looks the same with the focus as without it in the platform style.
        if (drawnWithRing<QStyleOptionButton>(option, painter, widget, 4, base))
            return;
        break;
    case CE_ShapedFrame:
        // A list, a tree or a text area: the ring along its frame, which shows the focus also
        // where no item is current (an empty folder, the places before an arrow key).
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            frame && frame->frameShape != QFrame::NoFrame && qobject_cast<const QAbstractScrollArea*>(widget)
            && drawnWithRing<QStyleOptionFrame>(option, painter, widget, 2, base))
            return;
        break;
    default:
        break;
    }
    base(option);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                  const QWidget* widget) const
{
    const auto base = [&](const QStyleOption* plain) {
        QProxyStyle::drawComplexControl(control, static_cast<const QStyleOptionComplex*>(plain), painter, widget);
    };
    // A tool button's own sign is a frame round its symbol; a combo box's an outline.
    if ((control == CC_ToolButton && drawnWithRing<QStyleOptionToolButton>(option, painter, widget, 4, base))
        || (control == CC_ComboBox && drawnWithRing<QStyleOptionComboBox>(option, painter, widget, 3, base)))
        return;
    base(option);
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    // A framed list is given room for the whole ring in its frame: its items, drawn over the
    // inside, would cover a ring wider than the frame.
    if (metric == PM_DefaultFrameWidth && qobject_cast<const QAbstractScrollArea*>(widget))
        return std::max(value, int(FocusRing::width));
    return value;
}

void AppStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }
}

void AppStyle::unpolish(QWidget* widget)
{
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        view->removeEventFilter(this);
        view->viewport()->removeEventFilter(this);
    }
    QProxyStyle::unpolish(widget);
}

bool AppStyle::eventFilter(QObject* watched, QEvent* event)
{
    auto* view = qobject_cast<QAbstractItemView*>(watched);
    if (!view && watched->parent())
        view = qobject_cast<QAbstractItemView*>(watched->parent());
    if (view) {
        if (event->type() == QEvent::FocusIn) {
            // A window that becomes active again, a popup that closes or a move by code keep
            // what the focus came from last.
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                view->setProperty(focusByKeys, true);
                break;
            case Qt::MouseFocusReason:
                view->setProperty(focusByKeys, false);
                break;
            default:
                break;
            }
        } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            view->setProperty(focusByKeys, false);
            view->viewport()->update();
        } else if (event->type() == QEvent::KeyPress && watched == view && !view->property(focusByKeys).toBool()) {
            // A key that moves the current item (an arrow with Ctrl after a click, a letter that
            // finds a name) shows where it went: the user picks from there by keys. Judged once
            // the view has handled the key, before the paint that shows its move.
            QMetaObject::invokeMethod(
                view,
                [view = QPointer<QAbstractItemView>(view), before = QPersistentModelIndex(view->currentIndex())] {
                    if (!view || view->currentIndex() == before || !view->currentIndex().isValid())
                        return;
                    view->setProperty(focusByKeys, true);
                    view->viewport()->update();
                },
                Qt::QueuedConnection);
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}
