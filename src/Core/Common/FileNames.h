#pragma once

#include <QString>

// The one rule that turns a display name into a file name.
namespace FileNames {

// Lone surrogate halves and invisible format characters (category Cf, the bidirectional controls
// among them) are removed, each of / : \ ? * " < > | becomes a hyphen, white space is trimmed at both ends, control
// characters left inside become hyphens, an empty result becomes "Sound", and the name is cut to
// its first 80 user-perceived characters (a trailing space after the cut stays), and then to the
// whole characters that fit in 200 bytes of UTF-8 (never between the halves of a surrogate pair), so that a number and an extension can follow
// within the file system's 255 bytes. Dots (and the white space after them) at the start are
// dropped, so the result is never hidden, never "." or "..", and never takes the form of the
// program's temporary files (".<name>.vantorell-<pid>-<random>.part"); it always names a file
// inside its folder.
QString safe(const QString& name);

// Whether name names a file directly inside a folder: not empty, not "." or "..", and without a
// separator or NUL.
bool isBareName(QStringView name);

// Whether extension (without the dot) is 1 to 5 ASCII letters or digits: the only extensions put
// after a name built from outside input.
bool isPlainExtension(QStringView extension);

// The extension to put after a name built from outside input: extension (without the dot) when it
// is plain and not "part" (the ending of the program's temporary files, which the sweeps delete),
// else fallback.
QString outsideExtension(const QString& extension, const QString& fallback);

} // namespace FileNames
