#include "Views/Style/AppPalette.h"

#include "Views/Style/AppStyle.h"
#include "Views/Style/ThemeStore.h"

#include <QApplication>

namespace {

void setAccent(QPalette& palette, const QColor& tint)
{
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, tint);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Link, tint);
    }
    QColor muted = tint;
    muted.setAlphaF(0.45f);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, muted);
}

} // namespace

QPalette AppPalette::make(bool dark, const AppTheme& theme)
{
    QPalette p;
    if (dark) {
        const QColor window(0x1e, 0x1f, 0x24), base(0x16, 0x17, 0x1b), text(0xf2, 0xf2, 0xf5);
        p = QPalette(text, window);
        p.setColor(QPalette::Base, base);
        p.setColor(QPalette::AlternateBase, QColor(0x24, 0x25, 0x2b));
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::Button, QColor(0x2c, 0x2d, 0x33));
        p.setColor(QPalette::ToolTipBase, QColor(0x2c, 0x2d, 0x33));
        p.setColor(QPalette::ToolTipText, text);
        p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x96));
        p.setColor(QPalette::BrightText, Qt::white);
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, role, QColor(0x86, 0x86, 0x8f));
    } else {
        const QColor window(0xf3, 0xf3, 0xf6), base(Qt::white), text(0x1d, 0x1d, 0x1f);
        p = QPalette(text, window);
        p.setColor(QPalette::Base, base);
        p.setColor(QPalette::AlternateBase, QColor(0xf5, 0xf5, 0xf7));
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::Button, QColor(0xfb, 0xfb, 0xfd));
        p.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xf4));
        p.setColor(QPalette::ToolTipText, text);
        p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x86));
    }
    setAccent(p, theme.tint);
    return p;
}

QPalette AppPalette::current(const ThemeStore& store)
{
    if (store.appearance() == Appearance::system) {
        QPalette p = ThemeStore::systemPalette();
        setAccent(p, store.theme().tint);
        return p;
    }
    return make(store.isDark(), store.theme());
}

void AppPalette::follow(ThemeStore& store)
{
    ThemeStore::systemPalette(); // remember the platform's palette before installing ours
    // The style first: setting a style may put its own palette on the application.
    AppStyle::install();
    // By default a widget under a style sheet is given its palette of the moment as its own when
    // it is polished, and then keeps it through every later change of the application palette: a
    // toolbar, list or scroll area with a style sheet would stay in the old appearance. With this
    // attribute a style sheet only sets the colours it names.
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
    auto install = [&store] { QApplication::setPalette(current(store)); };
    install();
    QObject::connect(&store, &ThemeStore::themeIDChanged, qApp, install);
    QObject::connect(&store, &ThemeStore::appearanceChanged, qApp, install);
}
