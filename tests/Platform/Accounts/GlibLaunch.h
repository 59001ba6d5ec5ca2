#pragma once

#include <string>

// Starts the desktop entry file at path with one URI as GLib's own launcher does (the Exec key
// read and unquoted by GLib); false with GLib's message in error when it cannot.
bool launchWithGlib(const std::string& path, const std::string& uri, std::string& error);
