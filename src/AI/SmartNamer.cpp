/*
 * Turns the facts about a sound into a short display name and search tags. suggest() first tries
 * askModel(), which sends the instructions and the facts to the language model and checks the
 * reply. If no model is available or the reply is unusable, fallback() works from the heard words
 * and traits. Both routes pass names through cleanName() and tags through TagExpander::sanitize(),
 * so their results obey the same rules.
 */
#include "AI/SmartNamer.h"

#include "AI/SoundNameIdea.h"
#include "AI/TagExpander.h"
#include "Platform/Text.h"

#include <QRegularExpression>

namespace SmartNamer {

namespace {

// The model's answer, cleaned; nothing when it gave none or its name cannot be used.
QCoro::Task<std::optional<Suggestion>> askModel(SoundFacts facts, std::shared_ptr<LanguageModel> model)
{
    auto request = model->respond(instructions(), prompt(facts), SoundNameIdea::schema());
    const std::optional<QJsonObject> answer = co_await std::move(request);
    if (!answer)
        co_return std::nullopt;
    const std::optional<SoundNameIdea> idea = SoundNameIdea::fromJson(*answer);
    if (!idea)
        co_return std::nullopt;
    // An unusable name discards the model's tags as well, so a suggestion never mixes the model's
    // tags with a fallback name.
    const std::optional<QString> name = cleanName(idea->name);
    if (!name)
        co_return std::nullopt;
    co_return Suggestion{*name, TagExpander::sanitize(idea->tags)};
}

QString listOr(const QStringList& items, const char* none)
{
    return items.isEmpty() ? QString::fromUtf8(none) : items.join(QStringLiteral(", "));
}

// Goes by whole code points, so numbers outside the basic plane are recognised. Signs such as "½"
// count as numbers too, not just the digits 0 to 9.
bool hasNumber(const QString& text)
{
    const auto codePoints = text.toUcs4();
    for (const char32_t cp : codePoints)
        if (QChar::isNumber(cp))
            return true;
    return false;
}

} // namespace

const QSet<QString>& filler()
{
    static const QSet<QString> words = {
        QStringLiteral("sound"), QStringLiteral("sounds"), QStringLiteral("effect"),
        QStringLiteral("effects"), QStringLiteral("sfx"), QStringLiteral("audio"),
        QStringLiteral("clip"), QStringLiteral("recording"), QStringLiteral("noise"),
    };
    return words;
}

QString instructions()
{
    const QStringList sentences = {
        QStringLiteral("You name sound effects for a video editor's library."),
        QStringLiteral("Name only what the sound is, in two or three plain words, like \"Door Slam\" or "
                       "\"Crowd Applause\"."),
        QStringLiteral("Use what the audio recognizer heard as the strongest clue."),
        QStringLiteral("Do not describe the quality of the sound (no deep, punchy, loud, short) and never use "
                       "the words \"sound\", \"effect\", \"audio\" or \"clip\", numbers, file extensions or quotes."),
        QStringLiteral("Put qualities in the tags instead, as single words."),
    };
    return sentences.join(QLatin1Char(' '));
}

QString prompt(const SoundFacts& facts)
{
    const QStringList lines = {
        QStringLiteral("Current name: ") + facts.name,
        QStringLiteral("What the recognizer heard, most likely first: ") + listOr(facts.heard, "unknown"),
        QStringLiteral("Length: ") + QString::asprintf("%.1f", facts.duration) + QStringLiteral(" seconds"),
        QStringLiteral("Traits: ") + listOr(facts.traits, "none"),
        QStringLiteral("Existing tags: ") + listOr(facts.tags, "none"),
    };
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<Suggestion> suggest(SoundFacts facts)
{
    auto task = suggest(std::move(facts), LanguageModel::standard());
    co_return co_await std::move(task);
}

// A null model is allowed and leads straight to the fallback.
QCoro::Task<Suggestion> suggest(SoundFacts facts, std::shared_ptr<LanguageModel> model)
{
    bool available = false;
    if (model) {
        auto checking = model->isAvailable();
        available = co_await std::move(checking);
    }
    if (available) {
        // The facts are copied, not moved, because fallback() may still need them.
        auto asking = askModel(facts, model);
        if (std::optional<Suggestion> answer = co_await std::move(asking))
            co_return *answer;
    }
    co_return fallback(facts);
}

Suggestion fallback(const SoundFacts& facts)
{
    Suggestion result;
    // Uses the first heard entry alone. If it cannot be made into a name, the name stays empty and
    // later entries are not tried.
    if (!facts.heard.isEmpty())
        result.name = cleanName(facts.heard.first()).value_or(QString());
    QStringList tags;
    // Entries are split at blanks, so "Dog Bark" gives the tags "dog" and "bark".
    for (const QString& word : facts.heard)
        tags << word.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& trait : facts.traits)
        if (trait == QLatin1String("punchy") || trait == QLatin1String("deep") || trait == QLatin1String("bright"))
            tags << trait;
    result.tags = TagExpander::sanitize(tags);
    return result;
}

// The order of steps matters: quotes, edge punctuation, filler words, then the limits. For
// example, door_slam sound. in quotes loses the quotes and the full stop, splits into three words,
// drops "sound" and becomes "Door Slam".
std::optional<QString> cleanName(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString s = *text;
    // Quotes go first because trimming would stop at them and leave the full stop in "Door Slam."
    // behind.
    s.remove(QChar(0x0022));
    s.remove(QChar(0x201C));
    s.remove(QChar(0x201D));

    // These are cut from the ends alone, so the hyphen inside "co-op" stays.
    static const QString trimmed = QStringLiteral(".,;:!-_ ");
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && trimmed.contains(s[from]))
        ++from;
    while (to > from && trimmed.contains(s[to - 1]))
        --to;
    s = s.mid(from, to - from);

    // Unicode white space (a no-break space too), not only ASCII, separates words.
    static const QRegularExpression separators(QStringLiteral("[\\s_]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = s.split(separators, Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString& word : words)
        if (!filler().contains(word.toLower()))
            kept << word;
    // A text made up of filler words, such as "Sound Effect", keeps them rather than ending up
    // empty.
    if (kept.isEmpty())
        kept = words;
    // Five or more words are refused, not shortened to four.
    if (kept.isEmpty() || kept.size() > 4)
        return std::nullopt;
    for (const QString& word : kept)
        if (hasNumber(word))
            return std::nullopt;

    for (QString& word : kept) {
        // Takes a whole grapheme, so a letter and its combining accent are capitalised together.
        // The rest starts at the original length of first, since upper case can be longer: "ß"
        // becomes "SS". Abbreviations are lowered too, so "UFO" becomes "Ufo".
        const QString first = Text::leftGraphemes(word, 1);
        word = first.toUpper() + word.mid(first.size()).toLower();
    }
    const QString name = kept.join(QLatin1Char(' '));
    // Measured after capitalising, in graphemes: 40 pass and 41 are refused.
    if (Text::graphemeCount(name) > 40)
        return std::nullopt;
    return name;
}

} // namespace SmartNamer
