/*
 * Asks the language model what a phrase means and reduces its answer to tags fit for searching.
 * The shorter understand() supplies the standard model and hands over to the longer one, which
 * checks availability, sends the instructions, prompt and SoundIdea schema, parses the reply and
 * passes its tags through sanitize(). Each step that yields nothing ends the chain with an empty
 * optional. No state is kept between calls.
 */
#include "AI/TagExpander.h"

#include "AI/SoundIdea.h"

#include <QSet>
#include <QTextBoundaryFinder>

namespace TagExpander {

namespace {

// Whether every user-perceived character of text is a letter (by its first code point) or a
// hyphen-minus, and how many there are.
bool lettersOrHyphens(const QString& text, int* count)
{
    // Walks grapheme clusters rather than QChars, so a letter with combining marks counts once
    // towards the length limit.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    int n = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QString cluster = text.mid(start, end - start);
        start = end;
        ++n;
        if (cluster == QLatin1String("-"))
            continue;
        // Decoding to UCS-4 reads a letter outside the basic plane whole; its separate surrogate
        // halves would not count as letters.
        const char32_t first = cluster.toUcs4().value(0);
        if (!QChar::isLetter(first))
            return false;
    }
    *count = n;
    // Written only on success; after a false return the caller's count is unchanged.
    return true;
}

} // namespace

QString instructions()
{
    static const char* const clauses[] = {
        "عم or عم ب means is doing right now",
        "بدي and عايز mean I want",
        "حدا means someone",
        "شو means what",
        "كتير means very",
        "هلق means now",
        "يخبط means knocks",
        "عالباب means on the door",
        "طفشان means bored",
        "متضايق means upset",
        "مبسوط means happy",
        "جوعان means hungry",
        "عطشان means thirsty",
    };
    // The clauses are UTF-8 literals, joined with "; " into the single sentence on dialect words
    // below.
    QStringList dialect;
    for (const char* clause : clauses)
        dialect << QString::fromUtf8(clause);
    const QStringList sentences = {
        QStringLiteral("You help a video editor find sound effects."),
        QStringLiteral("The editor types a word or phrase in any language, often Arabic, including everyday "
                       "dialect (Egyptian, Levantine, Gulf)."),
        QStringLiteral("First work out exactly what it means."),
        QStringLiteral("Then list the tags a sound-effects library would use for the noises that happen in "
                       "that situation."),
        QStringLiteral("Common dialect words: ") + dialect.join(QStringLiteral("; ")) + QLatin1Char('.'),
        QStringLiteral("Examples: \"I am hungry\" gives stomach, growl, eating, chewing."),
        QStringLiteral("\"Someone is knocking at the door\" gives knock, door."),
        QStringLiteral("\"My phone is ringing\" gives phone, ringtone, ring."),
        QStringLiteral("\"Congratulations\" gives celebration, cheer, applause, fanfare."),
        QStringLiteral("\"I am scared\" gives gasp, scream, heartbeat."),
        QStringLiteral("Pick sounds that match the exact meaning, never a different situation."),
        QStringLiteral("Use single English words only."),
    };
    return sentences.join(QLatin1Char(' '));
}

QString prompt(const QString& phrase, const std::optional<QString>& translation)
{
    QString text = QStringLiteral("Phrase: ") + phrase;
    if (translation)
        text += QStringLiteral(" (a literal translation gave: ") + *translation + QLatin1Char(')');
    return text;
}

QCoro::Task<std::optional<Understanding>> understand(QString phrase, std::optional<QString> translation)
{
    auto task = understand(std::move(phrase), std::move(translation), LanguageModel::standard());
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<Understanding>> understand(QString phrase, std::optional<QString> translation,
                                                     std::shared_ptr<LanguageModel> model)
{
    if (!model)
        co_return std::nullopt;
    auto checking = model->isAvailable();
    // No request is made until the model reports itself available.
    if (!co_await std::move(checking))
        co_return std::nullopt;
    // The schema sent here is the one fromJson() checks the answer against, so the request and the
    // parsing stay in step.
    auto request = model->respond(instructions(), prompt(phrase, translation), SoundIdea::schema());
    const std::optional<QJsonObject> answer = co_await std::move(request);
    if (!answer)
        co_return std::nullopt;
    const std::optional<SoundIdea> idea = SoundIdea::fromJson(*answer);
    if (!idea)
        co_return std::nullopt;
    QStringList tags = sanitize(idea->tags);
    // An answer can fit the schema and still lose all its tags to the cleaning, for example when
    // it holds only "door knock". Returning nothing here keeps the promise that an Understanding
    // has tags.
    if (tags.isEmpty())
        co_return std::nullopt;
    co_return Understanding{idea->meaning, std::move(tags)};
}

QStringList sanitize(const QStringList& tags)
{
    QStringList clean;
    QSet<QString> seen;
    for (const QString& raw : tags) {
        // Normalised before the tests, so the length, the repeat check and the stored tag all
        // refer to the same form: " Door-Bell " becomes "door-bell", 9 characters.
        const QString tag = raw.toLower().trimmed();
        int count = 0;
        // The order matters: count is filled by lettersOrHyphens(), so it may be compared only
        // after that call has succeeded.
        if (tag.isEmpty() || tag.contains(QLatin1Char(' ')) || !lettersOrHyphens(tag, &count) || count > 20)
            continue;
        if (seen.contains(tag))
            continue;
        seen.insert(tag);
        clean << tag;
        // The limit counts kept tags, so rejected or repeated ones do not use up places.
        if (clean.size() == 10)
            break;
    }
    return clean;
}

} // namespace TagExpander
