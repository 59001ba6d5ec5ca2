#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

// Text measured the way people read it: in user-perceived characters (grapheme clusters),
// so an Arabic letter with its marks, or an emoji with its modifiers, is one character.
namespace Text {

int graphemeCount(const QString& text);
// The first n user-perceived characters of text (all of it when it is shorter).
QString leftGraphemes(const QString& text, int n);

// The user-perceived characters of text, in order.
QStringList graphemes(const QString& text);
// text without the halves of surrogate pairs that stand alone (no character; they cannot be
// encoded as UTF-8, so no file name or file may hold one).
QString withoutLoneSurrogates(const QString& text);
// text without invisible format characters (category Cf: bidirectional controls, zero-width
// characters), which can make a name show another extension than it has ("evil\u202Evaw.exe" shows
// as "evilexe.wav").
QString withoutFormatCharacters(const QString& text);
// The first code point of a piece of text, 0 for empty text.
char32_t firstScalar(QStringView text);
// The maximal runs of whole user-perceived characters that count as letters or numbers by their
// first code point (so marks and joiners stay inside their word), or that are one of alsoInWords.
QStringList letterRuns(const QString& text, QStringView alsoInWords = {});

// text without the spaces and tabs at both ends (other white space, line breaks included, stays).
QString trimSpacesAndTabs(const QString& text);

// Text from outside (a server's message, a name in a sign-in token, a web page) made fit to show as
// one line of plain text: control characters and bidirectional controls go (they can reorder what
// the user reads), line breaks and runs of white space become one space, the ends are trimmed, and
// a text longer than maxCharacters user-perceived characters is cut to fit with "…" at its end.
QString shownLine(const QString& text, int maxCharacters = 300);

// n and the noun that agrees with it: "1 sound", and "0 sounds", "2 sounds" for every other number.
QString counted(qint64 n, const QString& one, const QString& many);

// A UUID in its 36-character hyphenated form with upper-case hexadecimal digits.
QString uuidString(const QUuid& id);
// The regular expression of that form, for names made from it.
QString uuidPattern();

} // namespace Text
