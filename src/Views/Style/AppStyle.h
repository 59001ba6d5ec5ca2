#pragma once

#include <QProxyStyle>

// The application's style: the platform's own, except that wherever it would show the keyboard
// focus (a button's outline, a field's or a list's frame, the dotted frame round a list's current
// item) it draws the shared focus ring instead, in the theme's colour of the moment. So the
// toolkit's own windows (the file dialogs, message boxes) show the focus as the program's do.
//
// A widget that shows its focus through the ring overlay of ViewKit (a child named "focusRing"
// of it or of a widget round it, visible while it shows) is left to that overlay: the style draws
// no second ring there.
//
// A list's or a tree's current item shows its own ring only while the list has the focus from
// the keyboard (Tab, a shortcut): after a click the ring round the list's frame is the one sign of
// its focus, as in the program's own lists, and the selected row shows what was clicked. Once a
// key moves the current item, it shows its ring again, whatever took the focus there.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over the style the application has now (its key, so the platform's choice is kept).
    AppStyle();

    // Makes an AppStyle the application's style, unless it is one already.
    static void install();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

protected:
    // Follows how each item view took the focus.
    bool eventFilter(QObject* watched, QEvent* event) override;
};
