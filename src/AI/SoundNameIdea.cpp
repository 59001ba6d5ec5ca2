/*
 * Supplies the schema for naming a sound and converts the generated object into a record. The keys
 * "name" and "tags" are spelled out in both functions, so renaming one means changing both.
 */
#include "AI/SoundNameIdea.h"

#include <QJsonArray>

const GenerationSchema& SoundNameIdea::schema()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const GenerationSchema value{
        QStringLiteral("SoundNameIdea"),
        {
            {QStringLiteral("name"), GenerationSchema::FieldType::string,
             QStringLiteral("What the sound is, in two or three plain words in Title Case, like 'Door Slam', "
                            "'Crowd Applause', 'Glass Break'. Only the thing and its action. No adjectives like "
                            "deep, punchy or loud, and never the words sound, effect, audio or clip. No numbers, "
                            "file extension or quotes.")},
            {QStringLiteral("tags"), GenerationSchema::FieldType::stringList,
             QStringLiteral("Four to six single lowercase English words that people would search for to find "
                            "this sound.")},
        },
    };
    return value;
}

std::optional<SoundNameIdea> SoundNameIdea::fromJson(const QJsonObject& object)
{
    // A misfit ends here, because the Qt conversions below would quietly turn missing or mistyped
    // values into empty ones.
    if (!schema().accepts(object))
        return std::nullopt;
    SoundNameIdea idea;
    idea.name = object.value(QStringLiteral("name")).toString();
    for (const QJsonValue& tag : object.value(QStringLiteral("tags")).toArray())
        idea.tags << tag.toString();
    return idea;
}
