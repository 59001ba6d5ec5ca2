#pragma once

// Gives the columns of the toolkit's own file dialogs (Size, Type, Date Modified) the room their
// values take, so none shows cut ("34...KiB", "WAV...dio"), and keeps the name the widest: the
// columns follow the values as the folder's entries come in and change, and a dialog the user has
// not resized yet opens wide enough for them, within the screen.
namespace FileDialogColumns {

// Starts fitting every file dialog the application shows. More calls change nothing.
void install();

} // namespace FileDialogColumns
