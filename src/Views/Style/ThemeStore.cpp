/*
 * Holds the chosen theme and appearance in memory and mirrors them in the settings. The
 * constructor loads both with fallbacks, and each setter updates the field, announces a real
 * change and then writes the setting. Whether windows are dark is decided from the appearance or,
 * when that is system, from the remembered platform palette.
 */
#include "Views/Style/ThemeStore.h"

#include "Platform/UserDefaults.h"

#include <QGuiApplication>
#include <optional>

namespace {

const QString themeKey = QStringLiteral("theme");
const QString appearanceKey = QStringLiteral("appearance");

std::optional<QPalette>& rememberedPalette()
{
    static std::optional<QPalette> palette;
    return palette;
}

} // namespace

ThemeStore& ThemeStore::shared()
{
    static ThemeStore* store = new ThemeStore(UserDefaults::standard());
    return *store;
}

ThemeStore::ThemeStore(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults)
{
    themeID_ = defaults_.string(themeKey).valueOr(AppTheme::aurora().id);
    appearance_ = Appearances::fromString(defaults_.string(appearanceKey).valueOr(QString()))
                      .value_or(Appearance::system);
}

void ThemeStore::setThemeID(const QString& id)
{
    // Compared before the field is overwritten. Directly connected listeners run before the
    // setting is written, so they find the new id in the store but not yet in the settings.
    const bool changed = id != themeID_;
    themeID_ = id;
    if (changed)
        emit themeIDChanged(themeID_);
    defaults_.setString(themeKey, themeID_);
}

void ThemeStore::setAppearance(Appearance appearance)
{
    const bool changed = appearance != appearance_;
    appearance_ = appearance;
    if (changed)
        emit appearanceChanged(appearance_);
    defaults_.setString(appearanceKey, Appearances::toString(appearance_));
}

AppTheme ThemeStore::theme() const { return AppTheme::find(themeID_).value_or(AppTheme::aurora()); }

bool ThemeStore::isDark() const
{
    switch (appearance_) {
    case Appearance::light:
        return false;
    case Appearance::dark:
        return true;
    case Appearance::system:
        break;
    }
    return systemIsDark();
}

bool ThemeStore::isDarkPalette(const QPalette& palette)
{
    // Lightness runs from 0 to 1; exactly 0.5 counts as light.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

QPalette ThemeStore::systemPalette()
{
    // The first call fixes the answer, so it must come before the application installs a palette
    // of its own, unless rememberSystemPalette was called earlier.
    if (!rememberedPalette())
        rememberedPalette() = QGuiApplication::palette();
    return *rememberedPalette();
}

void ThemeStore::rememberSystemPalette(const QPalette& palette) { rememberedPalette() = palette; }

bool ThemeStore::systemIsDark() { return isDarkPalette(systemPalette()); }
