#pragma once

#include <QString>
#include <QStringList>

// The sentences a start says of what the end before it could not keep.
namespace UnsavedSentences {

// The reason said where the end was cut short before the write was done.
QString cutShortReason();

// "Your theme choice from the last session wasn't saved: <reason>." for the settings keys that
// were not written (in the order changed), named as the user knows them.
QString settings(const QStringList& keys, const QString& reason);

// The same keys lost because another copy of the program held the settings' lock: said with what
// the user can do about it ("…: another copy of Vantorell was using the settings. Choose it again
// in Settings.").
QString settingsHeldByAnotherCopy(const QStringList& keys);

// "Your <change> from the last session wasn't saved: <reason>." for the changes of the library
// (as LibraryStore describes them) that were not written, in the order made.
QString library(const QStringList& changes, const QString& reason);

// "Your <what> from the last session wasn't saved: <reason>.", or "weren't" where what is plural.
QString sentence(const QString& what, bool plural, const QString& reason);

} // namespace UnsavedSentences
