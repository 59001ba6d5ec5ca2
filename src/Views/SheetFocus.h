#pragma once

// Keeps the keyboard with the modal window on top (a sheet, a file dialog, a message box) while
// the application has it. A window manager that guards against focus stealing may refuse a sheet
// opened from another sheet the activation it asks for, and when a sheet closes the toolkit may
// hand the keyboard to the main window under the sheet that is left, where every key is lost: a
// window of the program that becomes active, or is exposed, while a modal window blocks it passes
// the keyboard on to that modal window.
namespace SheetFocus {

// Starts the guard for the running application. More calls change nothing.
void install();

} // namespace SheetFocus
