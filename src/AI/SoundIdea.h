#pragma once

#include "Platform/LanguageModel.h"

#include <QString>
#include <QStringList>

#include <optional>

// The record the language model fills when it works out what a search phrase means.
struct SoundIdea {
    QString meaning;
    QStringList tags;

    bool operator==(const SoundIdea&) const = default;

    // The generation schema: "meaning" then "tags", with the descriptions the model sees.
    static const GenerationSchema& schema();
    // The record in a generated object; nothing when it does not fit the schema.
    static std::optional<SoundIdea> fromJson(const QJsonObject& object);
};
