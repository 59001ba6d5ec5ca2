#pragma once

#include "Platform/LanguageModel.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// Turns a typed search phrase, in any language, into the English tags a sound-effects library uses,
// with the language model's help. Stateless.
namespace TagExpander {

// The model's reading of a phrase and its clean tags (never empty).
struct Understanding {
    QString meaning;
    QStringList tags;

    bool operator==(const Understanding&) const = default;
};

// The instructions the model works under.
QString instructions();
// "Phrase: " and the phrase, then " (a literal translation gave: " + translation + ")" when a
// translation is given, even an empty one.
QString prompt(const QString& phrase, const std::optional<QString>& translation);

// What the phrase means and its tags; nothing when the model is unavailable, fails, or gives no
// usable tag. Never throws. Call from the main thread.
QCoro::Task<std::optional<Understanding>> understand(QString phrase, std::optional<QString> translation);
QCoro::Task<std::optional<Understanding>> understand(QString phrase, std::optional<QString> translation,
                                                     std::shared_ptr<LanguageModel> model);

// The cleaning rule for tag lists from the model: lower case, trimmed; kept only when non-empty,
// at most 20 characters, without spaces, all letters (any script) or hyphens; first of repeats
// kept; at most 10. Pure.
QStringList sanitize(const QStringList& tags);

} // namespace TagExpander
