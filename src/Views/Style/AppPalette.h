#pragma once

#include "Views/Style/AppTheme.h"

#include <QPalette>

class ThemeStore;

// The application palette for the chosen appearance, with the theme's tint as the accent
// (highlight, links, focus). Qt 6.4 cannot ask the platform for a colour scheme, so light and
// dark are palettes of our own and system keeps the platform's palette with our accent.
namespace AppPalette {

// A palette in the light or dark appearance tinted with theme.
QPalette make(bool dark, const AppTheme& theme);
// The palette the store asks for now: the platform's own palette for system, else make().
QPalette current(const ThemeStore& store);
// Installs current(store) on the application now and again on every change of the store, and
// lets widgets under style sheets follow it. The platform's palette is remembered before the
// first install. The application's style becomes AppStyle, so every widget, those of the
// toolkit's own dialogs too, shows its focus with the shared ring.
void follow(ThemeStore& store);

} // namespace AppPalette
