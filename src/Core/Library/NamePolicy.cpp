/*
 * Decides whether a name says too little to keep, by tests in turn: fewer than three
 * user-perceived characters, a large share of numbers, or an exact match in the list of generic
 * names once digits and separators are gone. The first test that holds answers true.
 */
#include "Core/Library/NamePolicy.h"

#include "Core/Library/GenericNames.h"
#include "Platform/Text.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

// Letters and numbers counted per user-perceived character, judged by its first code point
// (so an Arabic letter with its marks is one letter).
void countLettersAndNumbers(const QString& text, int& letters, int& numbers)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype next;
    while ((next = finder.toNextBoundary()) != -1) {
        const QString cluster = text.mid(start, next - start);
        start = next;
        const char32_t first = cluster.toUcs4().value(0);
        if (QChar::isLetter(first))
            ++letters;
        else if (QChar::isNumber(first))
            ++numbers;
    }
}


} // namespace

namespace NamePolicy {

bool isGeneric(const QString& name)
{
    const QString lowered = name.toLower().trimmed();
    if (Text::graphemeCount(lowered) < 3)
        return true;

    int letters = 0;
    int numbers = 0;
    countLettersAndNumbers(lowered, letters, numbers);
    // Spaces and punctuation stay out of the share: "rec 12" gives 2 / 5 = 0.4 and is generic,
    // "drum 1" gives 1 / 5 and goes on.
    if (numbers > 0 && double(numbers) / double(std::max(letters + numbers, 1)) >= 0.4)
        return true;

    // Each run becomes one space, so "new_recording-12" is looked up as "new recording".
    static const QRegularExpression separators(QStringLiteral("[0-9 _\\-.()]+"));
    QString cleaned = lowered;
    cleaned.replace(separators, QStringLiteral(" "));
    cleaned = Text::trimSpacesAndTabs(cleaned);
    for (const QLatin1StringView word : genericNames) {
        if (cleaned == word)
            return true;
    }
    return false;
}

} // namespace NamePolicy
