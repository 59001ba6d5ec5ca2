#pragma once

#include <QIcon>
#include <QString>

// The program's entry in the desktop's menus: a desktop entry and an icon in the user's data
// folder (~/.local/share/applications and the hicolor icon theme), written at start when they are
// missing or name another program file.
namespace DesktopEntry {

// The program's icon.
QIcon icon();
// The text of the desktop entry for the program at executable.
QString text(const QString& executable);
// The Exec value that starts executable: quoted when it holds anything but plain characters.
QString execValue(const QString& executable);
// Writes the entry and the icon for the running program when they are missing or out of date;
// true when both are in place afterwards. Failures are quiet: the program runs without them.
bool installForUser();
// Where installForUser() puts them.
QString entryPath();
QString iconPath();

} // namespace DesktopEntry
