#pragma once

#include <QString>

// Writing the values of desktop entry files (.desktop), as GLib and the desktops read them.
namespace DesktopFile {

// One argument of an Exec key, as the key's value is written in the file: left as it is when it
// holds only letters, digits and "/._-+"; otherwise in double quotes with " ` $ and \ escaped by
// a backslash, % doubled (a field code otherwise), and then the file's own string escapes applied
// to the whole (\ becomes \\, a line break \n, a tab \t, a carriage return \r).
QString execArgument(const QString& argument);

} // namespace DesktopFile
