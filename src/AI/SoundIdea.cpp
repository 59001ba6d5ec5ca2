/*
 * Supplies the schema for reading a search phrase and turns the generated object back into a
 * record, with "meaning" and "tags" as the keys both sides must agree on.
 */
#include "AI/SoundIdea.h"

#include <QJsonArray>

const GenerationSchema& SoundIdea::schema()
{
    static const GenerationSchema value{
        QStringLiteral("SoundIdea"),
        {
            {QStringLiteral("meaning"), GenerationSchema::FieldType::string,
             QStringLiteral("What the phrase means, in a few plain English words, for example 'I am hungry'.")},
            {QStringLiteral("tags"), GenerationSchema::FieldType::stringList,
             QStringLiteral("Six to ten single English words that sound-effect libraries use as tags for the "
                            "noises you would actually hear in this situation. Lowercase, no phrases.")},
        },
    };
    return value;
}

std::optional<SoundIdea> SoundIdea::fromJson(const QJsonObject& object)
{
    // Checked before any field is read: Qt's toString() and toArray() give empty values for a
    // wrong type, so a misfit would otherwise pass as a half-empty record.
    if (!schema().accepts(object))
        return std::nullopt;
    SoundIdea idea;
    idea.meaning = object.value(QStringLiteral("meaning")).toString();
    for (const QJsonValue& tag : object.value(QStringLiteral("tags")).toArray())
        idea.tags << tag.toString();
    return idea;
}
