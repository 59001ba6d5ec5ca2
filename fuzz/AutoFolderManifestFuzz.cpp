// The auto folder's stored manifest: read at start, then planned against a few sounds. Whatever it
// says, every planned file stays a bare name inside the folder.
#include "Core/Delivery/AutoFolder.h"
#include "FuzzSupport.h"
#include "Platform/UserDefaults.h"

#include <QTemporaryDir>
#include <QUuid>

// Stores the input as the manifest, lets AutoFolder read it back, plans against sounds partly
// drawn from that same manifest, and faults on any step whose file name could lead out of the
// folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ensureApplication();
    static QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
    // Must come before autoFolder is constructed, as no later call hands it these bytes.
    defaults.setData(AutoFolder::manifestKey, FuzzSupport::bytes(data, size));
    AutoFolder autoFolder(defaults);
    std::vector<std::pair<QUuid, QString>> items;
    for (auto it = autoFolder.manifest().cbegin(); it != autoFolder.manifest().cend() && items.size() < 8; ++it) {
        const QUuid id = QUuid::fromString(it.key());
        // The suffix makes the wanted name differ from the stored one, so a known id comes back
        // renamed.
        if (!id.isNull())
            items.emplace_back(id, it->name + QStringLiteral(" 2"));
    }
    // A fresh id keeps the plan's input non-empty even when the manifest yields no usable ids.
    items.emplace_back(QUuid::createUuid(), QStringLiteral("New Sound"));
    const auto steps = AutoFolder::plan(items, autoFolder.manifest(), {});
    for (const auto& step : steps) {
        for (const QString& file : {step.fileName, step.kind.from()}) {
            if (file == QLatin1String(".") || file == QLatin1String("..") || file.contains(QLatin1Char('/')))
                FuzzSupport::fault("a planned file is not a bare name in the folder");
        }
        // Only the target name must be non-empty; an empty from() passes both checks.
        if (step.fileName.isEmpty())
            FuzzSupport::fault("a planned file has no name");
    }
    return 0;
}
