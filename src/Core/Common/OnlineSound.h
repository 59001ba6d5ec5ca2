#pragma once

#include "Core/Common/SoundInfo.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// A sound that is not (yet) in the library: a result of the online search or a record of the
// shipped offline index. Lists identify and de-duplicate records by id; equality covers every field.
struct OnlineSound {
    QString id;
    QString title;
    QUrl url;
    double duration = 0;
    // The licence code as the source gives it ("cc0", "pdm", "by", "by-sa", ...).
    QString license;
    std::optional<QString> creator;
    std::optional<QUrl> pageURL;
    QStringList tags;
    // "freesound" or "wikimedia_audio".
    QString source;
    double popularity = 0;

    bool operator==(const OnlineSound&) const = default;

    // The licence as the screens and the library show it. Known codes (any case): "cc0" -> "CC0",
    // "pdm" -> "Public domain", "by" -> "CC BY", "by-sa" -> "CC BY-SA". Any other code is shown as
    // its own text in upper case ("by-nc" -> "BY-NC", an empty code stays empty) so no sound is
    // passed off as public domain.
    QString licenseName() const;

    // Whether using the sound asks for a credit: every licence but CC0 and the public-domain mark
    // (any case), so the non-commercial, no-derivatives and unknown ones too. The one rule of the
    // credit badge and of the setting that hides such sounds.
    bool needsCredit() const;
    // The same rule for a licence as the library keeps it (a name licenseName gives, such as "CC BY"
    // or "BY-NC") or as a code: only CC0 and the public domain ask for no credit.
    static bool needsCredit(const QString& license);

    // What saving this sound to the library carries: the title as name, the first 8 tags
    // lower-cased, the id as source id, licenseName, the creator and the page address.
    SoundInfo info() const;
};

size_t qHash(const OnlineSound& sound, size_t seed = 0);
