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
// The words of text, in order: runs of letters, marks and digits (Unicode word boundaries);
// marks (category Mn) stay with the letters they belong to. Punctuation and spaces are dropped.
QStringList words(const QString& text);

// text without the spaces and tabs at both ends (other white space, line breaks included, stays).
QString trimSpacesAndTabs(const QString& text);

// A UUID in its 36-character hyphenated form with upper-case hexadecimal digits.
QString uuidString(const QUuid& id);

} // namespace Text
