#include "Platform/Text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace Text {

int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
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
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        pos = next;
        ++count;
    }
    return text.left(pos);
}

QStringList words(const QString& text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    qsizetype next;
    while ((next = finder.toNextBoundary()) != -1) {
        const QString piece = text.mid(start, next - start);
        bool wordLike = false;
        for (const QChar c : piece) {
            if (c.isLetterOrNumber()) {
                wordLike = true;
                break;
            }
        }
        if (wordLike)
            out.append(piece);
        start = next;
    }
    return out;
}

QStringList graphemes(const QString& text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype next;
    while ((next = finder.toNextBoundary()) != -1) {
        if (next > start)
            out.append(text.mid(start, next - start));
        start = next;
    }
    return out;
}

char32_t firstScalar(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const QChar first = text.at(0);
    if (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(first, text.at(1));
    return first.unicode();
}

QStringList letterRuns(const QString& text, QStringView alsoInWords)
{
    QStringList out;
    qsizetype start = -1;
    const auto cut = [&](qsizetype end) {
        if (start >= 0)
            out.append(text.mid(start, end - start));
        start = -1;
    };
    const auto inWord = [&alsoInWords](char32_t c) {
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

QString uuidString(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace Text
