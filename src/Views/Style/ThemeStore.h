#pragma once

#include "Views/Style/AppTheme.h"

#include <QObject>
#include <QPalette>

class UserDefaults;

// The chosen colour theme and light-or-dark appearance, kept in the settings "theme" and
// "appearance". One shared instance serves the whole program; views read it when they paint
// and repaint on its change signals.
//
// Loading reads both settings and writes nothing back: an unknown theme id is kept as it is
// (theme() then gives aurora) and any appearance text other than "System", "Light" or "Dark"
// reads as system. Every set writes its setting, even when the value is unchanged; the change
// signal is emitted only when the value really changes.
class ThemeStore : public QObject {
    Q_OBJECT
public:
    // The program's instance, over UserDefaults::standard(); made on first use.
    static ThemeStore& shared();
    // A store over the given settings (tests make their own).
    explicit ThemeStore(UserDefaults& defaults, QObject* parent = nullptr);

    QString themeID() const { return themeID_; }
    void setThemeID(const QString& id);
    Appearance appearance() const { return appearance_; }
    void setAppearance(Appearance appearance);

    // The theme named by themeID, or aurora when it names none.
    AppTheme theme() const;

    // Whether windows should be dark: light and dark are what they say; system follows the
    // system's choice (systemIsDark).
    bool isDark() const;
    // The system's light or dark choice, inferred from the lightness of the window colour of the
    // palette the platform gave the application (taken before any palette of ours is installed).
    static bool systemIsDark();
    // Whether a palette is a dark one (its window colour is darker than mid grey).
    static bool isDarkPalette(const QPalette& palette);
    // The platform's own palette, remembered the first time it is asked for or when
    // rememberSystemPalette() is called.
    static QPalette systemPalette();
    static void rememberSystemPalette(const QPalette& palette);

signals:
    void themeIDChanged(const QString& themeID);
    void appearanceChanged(Appearance appearance);

private:
    UserDefaults& defaults_;
    QString themeID_;
    Appearance appearance_ = Appearance::system;
};
