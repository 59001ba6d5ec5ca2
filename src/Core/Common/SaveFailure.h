#pragma once

#include <QString>

#include <exception>

// What every save that failed says, whatever it wrote: what failed, where, and then the reason.
namespace SaveFailure {

// "<what failed>: reason." A reason that ends its own sentence keeps its mark, and an empty one
// leaves "." after what failed.
QString withReason(const QString& failed, const QString& reason);

// "Couldn't save “name” to “folder”: reason." The folder goes by the last part of its path.
QString sentence(const QString& fileName, const QString& folder, const QString& reason);

// What an action that failed says, its lead saying what failed ("Couldn't add “Door” to your
// library"): an error that gives only the system's reason ("File too large") is said after the
// lead; one that says itself what failed ("“Rain” couldn't be read, so the mix wasn't made.",
// "Vantorell couldn't save your library: …") is said as it is.
QString ofAction(const QString& lead, std::exception_ptr error);

// The leads of the actions that add to the library or share: "Couldn't add “name” to your library"
// (unnamed, "Couldn't add " + unnamed + " to your library") and "Couldn't save “file” for sharing
// in “folder”" (the folder by its whole path: it is the program's, not one the user chose).
QString addLead(const QString& name, const QString& unnamed);
QString shareLead(const QString& fileName, const QString& folder);

} // namespace SaveFailure
