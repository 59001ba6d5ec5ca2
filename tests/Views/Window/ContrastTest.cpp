/*
 * Renders the main window and the settings window in each appearance, theme and section and checks
 * that the texts in them stand out from what is behind them. texts() walks a window's widgets and
 * gives one Shown for each text it knows how to place; the test measures each box on the rendered
 * image and holds the reading against the Contrast limits. The theme store is shared by the whole
 * process, so the test sets the appearance before the windows open and sets light and aurora at
 * its end. Misses are gathered in one list, so one run reports them together.
 */
#include "Core/App/AppModel.h"
#include "Views/ContentView.h"
#include "Views/MainWindow.h"
#include "Views/SegmentedControl.h"
#include "Views/SettingsView.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/GlassChip.h"
#include "Views/Style/Contrast.h"
#include "Views/Style/ThemeStore.h"
#include "Views/ViewKit.h"
#include "Views/Window/Ink.h"
#include "Views/Window/LibraryFixture.h"
#include "support/Still.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>


// Text contrast measured on the rendered windows: in light and dark, in every colour theme, the
// appearance switched while the windows are open (as in the settings).

namespace {

// A text shown in a window and the box, in the window, where it is drawn.
struct Shown {
    // The widget's class and the first 40 characters of its text, used only to tell the failures
    // apart.
    QString name;
    QRect box;
    // Picks the limit: Contrast::text when true, Contrast::disabledText when false.
    bool enabled = true;
    // White text on the accent is expected to be lighter than its background in both appearances.
    bool onAccent = false;
};

QList<Shown> texts(QWidget& window)
{
    QList<Shown> out;
    auto boxOf = [&](QWidget* w, const QRect& r) { return QRect(w->mapTo(&window, r.topLeft()), r.size()); };
    auto name = [](QWidget* w, const QString& text) {
        return QStringLiteral("%1 “%2”").arg(QString::fromLatin1(w->metaObject()->className()), text.left(40));
    };
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // Pages hidden inside the window are skipped, as the rendered image does not show them.
        if (!w->isVisibleTo(&window) || w->width() < 4 || w->height() < 4)
            continue;
        // One entry for each segment, since only the current one lies on the accent. Segments are
        // entered as enabled, so they are held to the full text limit.
        if (auto* picker = qobject_cast<SegmentedControl*>(w)) {
            for (int i = 0; i < picker->titles().size(); ++i)
                out.append({name(w, picker->titles()[i]), boxOf(w, picker->segmentRect(i).adjusted(6, 4, -6, -4)), true,
                            i == picker->currentIndex()});
            continue;
        }
        // Keeps the widget's outer edge out of the measured box: a widget of 100 by 32 gives a box
        // of 84 by 23.
        const QRect inside = w->rect().adjusted(8, 4, -8, -5);
        if (auto* button = qobject_cast<GlassButton*>(w); button && !button->text().isEmpty()) {
            out.append({name(w, button->text()), boxOf(w, inside), w->isEnabled(),
                        button->kind() == GlassButton::Kind::prominent || button->tint().has_value()});
            continue;
        }
        if (auto* chip = qobject_cast<GlassChip*>(w)) {
            out.append({name(w, chip->text()), boxOf(w, inside), w->isEnabled(), chip->isSelected()});
            continue;
        }
        // The right-hand 52 px are left out of the box, so a toggle 200 px wide is measured over
        // its left 148.
        if (auto* toggle = qobject_cast<Toggle*>(w)) {
            out.append({name(w, toggle->text()), boxOf(w, QRect(0, 0, w->width() - 38 - 14, w->height())),
                        w->isEnabled(), false});
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().trimmed().isEmpty())
            out.append({name(w, label->text()), boxOf(w, label->contentsRect()), w->isEnabled(), false});
    }
    return out;
}

TEST(Contrast, EveryTextInBothAppearancesAndEveryTheme)
{
    LibraryFixture::Model f{LibraryFixture::numbered(4)};
    ThemeStore& store = ThemeStore::shared();
    // Light first, because the loop below begins with dark: its first step is then a real switch
    // with both windows already open.
    store.setAppearance(Appearance::light);
    AppPalette::follow(store);
    MainWindow window(*f.model, new ContentView(*f.model));
    window.resize(1180, 740);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    SettingsWindow settings(store, *f.model);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));

    QStringList failures;
    int measured = 0;
    for (Appearance appearance : {Appearance::dark, Appearance::light}) {
        const bool dark = appearance == Appearance::dark;
        store.setAppearance(appearance);
        for (const AppTheme& theme : AppTheme::all()) {
            store.setThemeID(theme.id);
            for (AppSection section : allAppSections()) {
                f.model->setSection(section);
                // An image taken during a colour transition would give readings that belong to
                // neither theme.
                ASSERT_TRUE(waitUntilStill(window) && waitUntilStill(settings)) << "the windows never came to rest";
                for (QWidget* shown : {static_cast<QWidget*>(&window), static_cast<QWidget*>(&settings)}) {
                    // The settings are measured once for each theme and appearance, not again for
                    // every section.
                    if (shown == &settings && section != AppSection::library)
                        continue;
                    const QImage image = Ink::render(*shown);
                    // Pictures are kept for one theme only. The result of save() is not looked at,
                    // so a screenshots folder that does not exist fails nothing.
                    if (theme.id == AppTheme::sunset().id)
                        image.save(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/"))
                                   + QStringLiteral("/switched-%1-%2-%3.png")
                                         .arg(shown == &settings ? QStringLiteral("settings") : toString(section),
                                              theme.id, dark ? QStringLiteral("dark") : QStringLiteral("light")));
                    for (const Shown& text : texts(*shown)) {
                        const Ink::Reading ink = Ink::measure(image, Ink::scaled(text.box));
                        // A box without ink is passed over and not counted; the lower bound on
                        // measured keeps this from hiding an empty run.
                        if (!ink.found)
                            continue;
                        ++measured;
                        const double needed = text.enabled ? Contrast::text : Contrast::disabledText;
                        const bool lighter = Contrast::luminance(ink.ink) > Contrast::luminance(ink.background);
                        // Text must be lighter than its background in dark and darker in light;
                        // text on the accent passes either way.
                        const bool rightWay = text.onAccent || lighter == dark;
                        // The 0.05 allows for rounding in the rendered colours: against a limit of
                        // 4.5, a ratio of 4.46 would pass and 4.44 would fail.
                        if (ink.ratio + 0.05 < needed || !rightWay)
                            failures << QStringLiteral("%1 %2 %3: %4 on %5 = %6:1")
                                            .arg(dark ? "dark" : "light", theme.id, text.name, ink.ink.name(),
                                                 ink.background.name())
                                            .arg(ink.ratio, 0, 'f', 2);
                    }
                    // Scroll bars follow the appearance: no light bar in the dark.
                    for (QScrollBar* bar : shown->findChildren<QScrollBar*>()) {
                        if (!bar->isVisibleTo(shown) || bar->width() < 4 || bar->height() < 4)
                            continue;
                        const Ink::Reading ink = Ink::measure(image, Ink::scaled(QRect(bar->mapTo(shown, QPoint()), bar->size())));
                        if (dark && Contrast::luminance(ink.background) > 0.3)
                            failures << QStringLiteral("dark %1 scroll bar: %2").arg(theme.id, ink.background.name());
                    }
                }
            }
        }
    }
    // A text that stays in sight across sections gives the same message each time; one is enough.
    failures.removeDuplicates();
    EXPECT_GT(measured, 12 * 40) << "too few texts found to measure";
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " texts:\n" << failures.join(u'\n').toStdString();
    // Later tests in this process see the same store, so it is not left on the last theme of the
    // loop.
    store.setAppearance(Appearance::light);
    store.setThemeID(AppTheme::aurora().id);
}

} // namespace
