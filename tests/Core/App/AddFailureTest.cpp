#include "AppFixture.h"
#include "support/FileSizeLimit.h"

#include "Core/Studio/StudioModel.h"
#include "Platform/AppPaths.h"

#include <QDirIterator>

#include <cstdio>

namespace {

using AddFailures = AppFixture;

// The files under folder and its subfolders, hidden ones too.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// Catches the editor's "Add to Library" and the Studio's "Add to My Library" and "Share…" saying
// only the system's words ("File too large") where a save says what failed and where: each runs in
// a child under a 16 KB file-size limit (which holds for root too), and the child exits with 0 when
// the notice is the action's sentence with the reason, an error, and nothing was added or left in
// the temporary folder.
TEST_F(AddFailures, AFailedAddOrShareSaysWhatFailedAndWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    enum class Action { addParts, addMix, shareMix };
    struct Case {
        const char* what;
        Action action;
        const char* sentence; // %1: the temporary folder
    };
    const Case cases[] = {
        {"the editor's Add to Library", Action::addParts,
         "Couldn't add \u201CDoor\u201D to your library: File too large."},
        {"the Studio's Add to My Library", Action::addMix,
         "Couldn't add \u201CMy Mix\u201D to your library: File too large."},
        {"the Studio's Share", Action::shareMix,
         "Couldn't save \u201CMy Mix.wav\u201D for sharing in \u201C%1\u201D: File too large."},
    };
    const AppModel::ShareOptions mix{QStringLiteral("My Mix"), {}, ExportPreset::anyEditor, 0.01, 0.01};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto runUnderLimit = [this, &c, &mix] {
            const SoundItem door = addSound(QStringLiteral("Door"), 1.0);
            makeModel();
            model->addToStudio(door, 0, 0, std::nullopt, EffectSettings{});
            const QString temporary = AppPaths::tempFolder();
            const qsizetype sounds = library->items().size();
            const QStringList files = filesUnder(temporary);
            if (!limitFileSize(16 * 1024))
                std::_Exit(11);
            if (c.action == Action::addParts) {
                parts = {{0, 0.9, std::nullopt}};
                await(model->addToLibrary());
            } else if (c.action == Action::addMix) {
                await(model->addMixToLibrary(mix));
            } else if (await(model->prepareShare(mix))) {
                std::_Exit(14);
            }
            const QString expected = QString::fromUtf8(c.sentence).replace(QStringLiteral("%1"), temporary);
            if (!noticeIsError() || noticeText() != expected) {
                fprintf(stderr, "the action ended with: %s\n", qPrintable(noticeText()));
                std::_Exit(12);
            }
            if (library->items().size() != sounds || filesUnder(temporary) != files) {
                fprintf(stderr, "left behind: %s\n", qPrintable(filesUnder(temporary).join(u' ')));
                std::_Exit(13);
            }
            std::_Exit(0);
        };
        EXPECT_EXIT(runUnderLimit(), ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
