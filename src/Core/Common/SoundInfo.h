#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What an import carries when the sound comes from the online search. Not stored by itself.
struct SoundInfo {
    // The display name to use instead of the file's name (used even when empty).
    std::optional<QString> name;
    // Appended after the import's own tags.
    QStringList tags;
    std::optional<QString> sourceID;
    std::optional<QString> license;
    std::optional<QString> credit;
    std::optional<QString> pageURL;

    bool operator==(const SoundInfo&) const = default;
};
