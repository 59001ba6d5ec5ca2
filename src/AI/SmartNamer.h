#pragma once

#include "AI/SoundFacts.h"
#include "Platform/LanguageModel.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// Proposes a short name and search tags for a library sound: the language model when it is
// available and gives a usable answer, else fixed rules over the same facts. Stateless.
namespace SmartNamer {

struct Suggestion {
    QString name; // may be empty
    QStringList tags;

    bool operator==(const Suggestion&) const = default;
};

// Words never kept in a name.
const QSet<QString>& filler();

// The naming instructions and the prompt for a sound's facts (five lines).
QString instructions();
QString prompt(const SoundFacts& facts);

// The model's suggestion, or the fallback's. Never throws. Call from the main thread.
QCoro::Task<Suggestion> suggest(SoundFacts facts);
QCoro::Task<Suggestion> suggest(SoundFacts facts, std::shared_ptr<LanguageModel> model);

// A name and tags from the heard words and the traits alone.
Suggestion fallback(const SoundFacts& facts);

// A clean name of one to four words in capitalised form, at most 40 characters, without quotes,
// digits or filler words (unless only filler words are left); nothing when the text cannot be
// made into one.
std::optional<QString> cleanName(const std::optional<QString>& text);

} // namespace SmartNamer
