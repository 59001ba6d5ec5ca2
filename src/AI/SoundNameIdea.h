#pragma once

#include "Platform/LanguageModel.h"

#include <QString>
#include <QStringList>

#include <optional>

// The record the language model fills when it names a sound.
struct SoundNameIdea {
    QString name;
    QStringList tags;

    bool operator==(const SoundNameIdea&) const = default;

    // The generation schema: "name" then "tags", with the descriptions the model sees.
    static const GenerationSchema& schema();
    // The record in a generated object; nothing when it does not fit the schema.
    static std::optional<SoundNameIdea> fromJson(const QJsonObject& object);
};
