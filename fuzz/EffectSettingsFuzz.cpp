// Stored effect settings: JSON of any shape reads into settings or is refused with DecodeError.
#include "Audio/EffectSettings.h"
#include "FuzzSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ensureApplication();
    const QJsonDocument document = QJsonDocument::fromJson(FuzzSupport::bytes(data, size));
    if (!document.isObject())
        return 0;
    try {
        const EffectSettings settings = EffectSettings::fromJson(document.object());
        const EffectSettings again = EffectSettings::fromJson(settings.toJson());
        if (!(again == settings))
            FuzzSupport::fault("settings change when written and read again");
    } catch (const EffectSettings::DecodeError&) {
    }
    return 0;
}
