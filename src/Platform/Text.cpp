/*
 * Counts, cuts and filters text by what a reader sees as a character rather than by UTF-16 code
 * unit, and formats a few small strings. Grapheme boundaries come from QTextBoundaryFinder, while
 * the filters pair surrogates themselves. The functions share no state and leave their input
 * unchanged. shownLine() builds on several of the others: it drops lone surrogates first, then
 * counts and cuts by grapheme.
 */
#include "Platform/Text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace Text {

namespace {

// The next grapheme boundary, never one between the two halves of a surrogate pair (Qt 6.4 puts
// one there before some characters, e.g. U+1F991 followed by U+1011); -1 at the end.
qsizetype nextBoundary(QTextBoundaryFinder& finder, const QString& text)
{
    qsizetype next = finder.toNextBoundary();
    // The end of the text is a true boundary with no character after it, so next is checked
    // against the size before text.at(next) is read.
    while (next > 0 && next < text.size() && text.at(next - 1).isHighSurrogate() && text.at(next).isLowSurrogate())
        next = finder.toNextBoundary();
    return next;
}

} // namespace

int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (nextBoundary(finder, text) != -1)
        ++count;
    return count;
}

QString leftGraphemes(const QString& text, int n)
{
    if (n <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype pos = 0;
    while (count < n) {
        const qsizetype next = nextBoundary(finder, text);
        // Running out of boundaries before n were counted means the whole text fits.
        if (next == -1)
            return text;
        pos = next;
        ++count;
    }
    return text.left(pos);
}

QStringList graphemes(const QString& text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype next;
    while ((next = nextBoundary(finder, text)) != -1) {
        if (next > start)
            out.append(text.mid(start, next - start));
        start = next;
    }
    return out;
}

QString withoutLoneSurrogates(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // The increment consumes the low half as well, so a low surrogate met at the top of
            // the loop has no partner and is dropped.
            out.append(c).append(text.at(++i));
        } else if (!c.isSurrogate()) {
            out.append(c);
        }
    }
    return out;
}

// The zero width joiner (U+200D) is a format character too, so an emoji sequence held together by
// it falls apart into its members. Lone surrogates have another category and stay.
QString withoutFormatCharacters(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        // The category has to be looked up for the whole code point: each half of a pair on its
        // own counts only as a surrogate, and a format character beyond U+FFFF would slip through.
        const char32_t code = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        if (QChar::category(code) != QChar::Other_Format)
            out.append(QStringView(text).mid(i, pair ? 2 : 1));
        if (pair)
            ++i;
    }
    return out;
}

// Returns 0 for empty text, and a lone surrogate's own code unit value when the text starts with
// one.
char32_t firstScalar(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const QChar first = text.at(0);
    if (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(1));
    return first.unicode();
}

// Collects the unbroken runs of letters, digits and the characters in alsoInWords. For "it's 2
// late" the result is "it", "s", "2", "late", or "it's", "2", "late" with an apostrophe in
// alsoInWords. start is where the open run began, or -1 between runs.
QStringList letterRuns(const QString& text, QStringView alsoInWords)
{
    QStringList out;
    qsizetype start = -1;
    const auto cut = [&](qsizetype end) {
        // Called at every separator, also with no run open, so several separators in a row add no
        // empty strings.
        if (start >= 0)
            out.append(text.mid(start, end - start));
        start = -1;
    };
    const auto inWord = [&alsoInWords](char32_t c) {
        // The range check comes before the cast, which would otherwise cut U+1F991 down to U+F991
        // and could match an unrelated character.
        return QChar::isLetterOrNumber(c) || (c < 0x10000 && alsoInWords.contains(QChar(char16_t(c))));
    };
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        // Every character is one code unit: no need to find character boundaries.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (inWord(text.at(i).unicode())) {
                if (start < 0)
                    start = i;
            } else {
                cut(i);
            }
        }
        cut(text.size());
        return out;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    qsizetype next;
    while ((next = finder.toNextBoundary()) != -1) {
        // The first code point decides for the whole grapheme, so an "e" followed by a combining
        // accent stays in its word although the accent is no letter.
        if (inWord(firstScalar(QStringView(text).mid(position, next - position)))) {
            if (start < 0)
                start = position;
        } else {
            cut(position);
        }
        position = next;
    }
    cut(text.size());
    return out;
}

// Unlike QString::trimmed(), this leaves line breaks and other whitespace at the ends alone. Text
// made only of blanks gives an empty string, as the second loop stops at begin.
QString trimSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Makes one displayable line of at most maxCharacters graphemes, the ellipsis included: "abcdefg"
// with a limit of 5 becomes "abcd…". Each run of whitespace turns into one space, while other
// control characters and the marks that steer text direction are removed.
QString shownLine(const QString& text, int maxCharacters)
{
    const auto bidiControl = [](char16_t c) {
        return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    };
    QString line;
    line.reserve(std::min<qsizetype>(text.size(), qsizetype(maxCharacters) * 2 + 8));
    bool pendingSpace = false;
    bool stoppedEarly = false;
    for (const QChar c : withoutLoneSurrogates(text)) {
        // Tested before the control characters below, because tabs and line breaks belong to both
        // groups and would otherwise vanish and join two words.
        if (c.isSpace() || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph) {
            // Only noted here and written once a visible character follows, so the line neither
            // starts nor ends with a space.
            pendingSpace = !line.isEmpty();
            continue;
        }
        if (c.category() == QChar::Other_Control || bidiControl(c.unicode()))
            continue;
        if (pendingSpace)
            line.append(QLatin1Char(' '));
        pendingSpace = false;
        line.append(c);
        // Far more than fits: the rest would only be cut away.
        if (line.size() > qsizetype(maxCharacters) * 8) {
            stoppedEarly = true;
            break;
        }
    }
    if (maxCharacters <= 0)
        return {};
    const int count = graphemeCount(line);
    if (count <= maxCharacters && !stoppedEarly)
        return line;
    // The last character may have been cut in its middle when the loop stopped early.
    const int kept = std::min(maxCharacters - 1, stoppedEarly ? count - 1 : count);
    // Trimming avoids a space before the ellipsis: "ab cdef" with a limit of 4 keeps "ab " and
    // becomes "ab…". A limit of 1 leaves the ellipsis alone.
    return leftGraphemes(line, kept).trimmed() + QChar(0x2026);
}

QString uuidString(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Accepts only upper-case digits, the form uuidString() writes. It has no anchors, so by itself it
// also matches inside a longer text.
QString uuidPattern()
{
    return QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
}

// Only exactly 1 takes the singular; 0 and negative numbers take the plural.
QString counted(qint64 n, const QString& one, const QString& many)
{
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

} // namespace Text
