#include "Platform/UserDefaults.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/AppTheme.h"
#include "Views/Style/ThemeStore.h"

#include <QGuiApplication>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Settings in a file of their own, so each case starts from exactly what it stores.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/look.ini"));
};

void expectColour(const QColor& c, int r, int g, int b)
{
    EXPECT_NEAR(c.redF() * 255, r, 1.0);
    EXPECT_NEAR(c.greenF() * 255, g, 1.0);
    EXPECT_NEAR(c.blueF() * 255, b, 1.0);
}

} // namespace

// Catches a wrong order or count of the swatches, wrong theme colours, and themes that cannot be
// told apart in a hashed set.
TEST(AppTheme, listsSixThemesInSwatchOrderWithTheirColours)
{
    const QList<AppTheme>& all = AppTheme::all();
    ASSERT_EQ(all.size(), 6);
    QStringList ids, names;
    for (const AppTheme& t : all) {
        ids << t.id;
        names << t.name;
    }
    EXPECT_EQ(ids, QStringList({"aurora", "sunset", "ocean", "forest", "rose", "graphite"}));
    EXPECT_EQ(names, QStringList({"Aurora", "Sunset", "Ocean", "Forest", "Rose", "Graphite"}));
    EXPECT_EQ(AppTheme::aurora(), all.first());
    EXPECT_EQ(AppTheme::graphite(), all.last());
    expectColour(AppTheme::sunset().tint, 255, 115, 89);
    expectColour(AppTheme::ocean().start, 51, 230, 204);
    expectColour(AppTheme::rose().end, 179, 89, 242);
    EXPECT_NE(AppTheme::ocean(), AppTheme::forest());
    const QSet<AppTheme> set(all.begin(), all.end());
    EXPECT_EQ(set.size(), 6);
    AppTheme tinted = AppTheme::rose();
    tinted.end = Qt::black;
    EXPECT_TRUE(set.contains(AppTheme::rose()));
    EXPECT_FALSE(set.contains(tinted));
}

// Catches mixing in plain sRGB (red halfway to white would be 255,128,128 there) instead of a
// perceptual space, and fractions applied the wrong way round or at the wrong positions.
TEST(AppTheme, meshMixesTowardWhiteOrBlackPerceptually)
{
    expectColour(AppTheme::mix(Qt::red, Qt::white, 0.5), 255, 161, 145);
    expectColour(AppTheme::mix(Qt::red, Qt::white, 0.0), 255, 0, 0);
    expectColour(AppTheme::mix(Qt::red, Qt::white, 1.0), 255, 255, 255);

    const QList<QColor> light = AppTheme::aurora().mesh(false);
    const QList<QColor> dark = AppTheme::aurora().mesh(true);
    ASSERT_EQ(light.size(), 9);
    ASSERT_EQ(dark.size(), 9);
    expectColour(light[0], 232, 248, 255); // start, 0.86 toward white
    expectColour(dark[4], 12, 16, 46);     // tint, 0.70 toward black
    expectColour(AppTheme::graphite().mesh(true)[4], 20, 22, 28);
    EXPECT_EQ(light[4], AppTheme::mix(AppTheme::aurora().tint, Qt::white, 0.78));
}

// Catches raw values that are not the exact stored texts, or a case-insensitive reading.
TEST(AppTheme, appearanceRawValues)
{
    EXPECT_EQ(Appearances::toString(Appearance::system), "System");
    EXPECT_EQ(Appearances::toString(Appearance::light), "Light");
    EXPECT_EQ(Appearances::toString(Appearance::dark), "Dark");
    EXPECT_EQ(Appearances::fromString("Dark"), Appearance::dark);
    EXPECT_EQ(Appearances::fromString("dark"), std::nullopt);
    EXPECT_EQ(Appearances::all(), QList<Appearance>({Appearance::system, Appearance::light, Appearance::dark}));
}

// Catches wrong defaults, or a load that writes anything back.
TEST(ThemeStore, defaultsWithNothingStored)
{
    Fixture f;
    ThemeStore store(*f.defaults);
    EXPECT_EQ(store.themeID(), "aurora");
    EXPECT_EQ(store.appearance(), Appearance::system);
    EXPECT_EQ(store.theme(), AppTheme::aurora());
    EXPECT_FALSE(f.defaults->contains("theme"));
    EXPECT_FALSE(f.defaults->contains("appearance"));
}

// Catches case-insensitive matching, an unknown id being replaced or rewritten at load, and an
// unknown appearance text not falling back to system.
TEST(ThemeStore, storedValues)
{
    struct Case {
        const char* theme;
        const char* appearance;
        const AppTheme& expected;
        Appearance expectedAppearance;
    };
    const Case cases[] = {
        {"ocean", "Dark", AppTheme::ocean(), Appearance::dark},
        {"graphite", "Light", AppTheme::graphite(), Appearance::light},
        {"Ocean", "dark", AppTheme::aurora(), Appearance::system},
        {"teal", "Night", AppTheme::aurora(), Appearance::system},
        {"", "", AppTheme::aurora(), Appearance::system},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.defaults->setString("theme", c.theme);
        f.defaults->setString("appearance", c.appearance);
        ThemeStore store(*f.defaults);
        EXPECT_EQ(store.themeID(), c.theme) << c.theme;
        EXPECT_EQ(store.theme(), c.expected) << c.theme;
        EXPECT_EQ(store.appearance(), c.expectedAppearance) << c.appearance;
        EXPECT_EQ(f.defaults->string("theme").value, c.theme);
        EXPECT_EQ(f.defaults->string("appearance").value, c.appearance);
    }
}

// Catches a set that skips writing an unchanged value, or notifies when nothing changed.
TEST(ThemeStore, setsWriteAlwaysAndNotifyOnlyOnChange)
{
    Fixture f;
    ThemeStore store(*f.defaults);
    QSignalSpy themeSpy(&store, &ThemeStore::themeIDChanged);
    QSignalSpy appearanceSpy(&store, &ThemeStore::appearanceChanged);

    store.setThemeID("aurora");
    EXPECT_EQ(themeSpy.count(), 0);
    EXPECT_EQ(f.defaults->string("theme").value, "aurora");

    store.setThemeID("rose");
    ASSERT_EQ(themeSpy.count(), 1);
    EXPECT_EQ(themeSpy.at(0).at(0).toString(), "rose");
    EXPECT_EQ(store.theme(), AppTheme::rose());

    f.defaults->remove("theme");
    store.setThemeID("rose");
    EXPECT_EQ(themeSpy.count(), 1);
    EXPECT_EQ(f.defaults->string("theme").value, "rose");

    store.setThemeID("no-such-theme");
    EXPECT_EQ(store.theme(), AppTheme::aurora());
    EXPECT_EQ(f.defaults->string("theme").value, "no-such-theme");

    store.setAppearance(Appearance::system);
    EXPECT_EQ(appearanceSpy.count(), 0);
    EXPECT_EQ(f.defaults->string("appearance").value, "System");
    store.setAppearance(Appearance::dark);
    EXPECT_EQ(appearanceSpy.count(), 1);
    EXPECT_EQ(f.defaults->string("appearance").value, "Dark");

    // A second store reads back what the first wrote.
    f.defaults->sync();
    UserDefaults reread(f.defaults->fileName());
    ThemeStore again(reread);
    EXPECT_EQ(again.themeID(), "no-such-theme");
    EXPECT_EQ(again.appearance(), Appearance::dark);
}

// Catches the system choice not being inferred from the platform palette's window colour, and
// forced light or dark not overriding it.
TEST(ThemeStore, systemFollowsThePlatformPalette)
{
    const QPalette original = ThemeStore::systemPalette();
    Fixture f;
    ThemeStore store(*f.defaults);

    ThemeStore::rememberSystemPalette(QPalette(Qt::white, QColor(30, 30, 34)));
    EXPECT_TRUE(ThemeStore::systemIsDark());
    EXPECT_TRUE(store.isDark());
    store.setAppearance(Appearance::light);
    EXPECT_FALSE(store.isDark());

    ThemeStore::rememberSystemPalette(QPalette(Qt::black, QColor(236, 236, 236)));
    store.setAppearance(Appearance::system);
    EXPECT_FALSE(store.isDark());
    store.setAppearance(Appearance::dark);
    EXPECT_TRUE(store.isDark());
    ThemeStore::rememberSystemPalette(original);
}

// Catches a palette that does not match its appearance or does not carry the theme's tint.
TEST(AppPalette, appearanceAndAccent)
{
    const QPalette dark = AppPalette::make(true, AppTheme::forest());
    const QPalette light = AppPalette::make(false, AppTheme::forest());
    EXPECT_TRUE(ThemeStore::isDarkPalette(dark));
    EXPECT_FALSE(ThemeStore::isDarkPalette(light));
    EXPECT_EQ(dark.color(QPalette::Highlight), AppTheme::forest().tint);
    EXPECT_GT(dark.color(QPalette::WindowText).lightnessF(), 0.8);
    EXPECT_LT(light.color(QPalette::WindowText).lightnessF(), 0.2);
}

// Catches an application palette that does not follow later changes of appearance or theme.
TEST(AppPalette, followsTheStore)
{
    const QPalette original = QGuiApplication::palette();
    Fixture f;
    ThemeStore store(*f.defaults);
    store.setAppearance(Appearance::light);
    AppPalette::follow(store);
    EXPECT_FALSE(ThemeStore::isDarkPalette(QGuiApplication::palette()));
    store.setAppearance(Appearance::dark);
    EXPECT_TRUE(ThemeStore::isDarkPalette(QGuiApplication::palette()));
    store.setThemeID("ocean");
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Highlight), AppTheme::ocean().tint);
    store.setAppearance(Appearance::system);
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), ThemeStore::systemPalette().color(QPalette::Window));
    QObject::disconnect(&store, nullptr, qApp, nullptr);
    QGuiApplication::setPalette(original);
}
