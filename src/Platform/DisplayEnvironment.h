#pragma once

#include <QString>

#include <functional>
#include <optional>

// Whether the program can show windows here, decided before the application object exists (Qt
// aborts the process when its window system cannot connect).
namespace DisplayEnvironment {

// Reads an environment variable; empty when unset. Tests pass their own.
using Environment = std::function<QString(const char* name)>;

// A run that shows no window (headless: the self-test) uses Qt's offscreen platform when there is
// no display, and returns nothing. A windowed run with no display to connect to returns the one
// line to print before exiting with an error status. An explicit QT_QPA_PLATFORM is followed as
// given, except an X11 or Wayland platform whose display is missing.
std::optional<QString> prepare(bool headless);
std::optional<QString> prepare(bool headless, const Environment& environment,
                               const std::function<void(const QString& platform)>& usePlatform);

} // namespace DisplayEnvironment
