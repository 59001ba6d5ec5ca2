#pragma once

#include "Core/App/AppModel.h"
#include "Core/Delivery/AutoFolder.h"
#include "Core/Editor/EditorModel.h"
#include "Core/Library/LibraryStore.h"
#include "Core/Search/Openverse.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "support/AudioFixtures.h"
#include "support/Coro.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

// A model over a library in a temporary folder, its own settings file, a manual clock, a
// recording workspace and a download that copies a prepared file.
class AppFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ManualClock clock;
    RecordingWorkspace workspace;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<LibraryStore> library;
    std::unique_ptr<AppModel> model;
    // What the fake download hands back (copied into a folder of its own); empty fails it.
    QString downloadSource;
    int downloads = 0;
    // The editor's parts as the model reads them.
    QList<std::tuple<double, double, std::optional<QString>>> parts;
    bool useFakeParts = true;

    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.ini")));
        openLibrary();
    }

    void TearDown() override
    {
        model.reset();
        library.reset();
        QTest::qWait(1);
    }

    QString libraryFolder() const { return dir.filePath(QStringLiteral("Library")); }

    void openLibrary() { library = std::make_unique<LibraryStore>(libraryFolder()); }

    virtual AppModel::Services services()
    {
        AppModel::Services s;
        s.defaults = defaults.get();
        s.clock = &clock;
        s.workspace = &workspace;
        s.loadSoundIndex = false;
        s.classify = [](QString, double, double, int) { return QList<HeardLabel>{}; };
        s.download = [this](OnlineSound sound) -> QCoro::Task<QString> {
            ++downloads;
            if (downloadSource.isEmpty())
                throw Openverse::SearchError(Openverse::SearchError::Kind::offline);
            const QString folder = dir.filePath(QStringLiteral("download-%1").arg(downloads));
            QDir().mkpath(folder);
            const QString target = QDir(folder).filePath(
                sound.title + QLatin1Char('.') + QFileInfo(downloadSource).suffix());
            QFile::copy(downloadSource, target);
            co_return target;
        };
        if (useFakeParts)
            s.editorParts = [this] { return parts; };
        return s;
    }

    void makeModel() { model = std::make_unique<AppModel>(library.get(), services()); }

    // A short tone file of `seconds` in the temporary folder.
    QString toneFile(double seconds = 0.5, const QString& sub = QStringLiteral("src"))
    {
        const QString folder = dir.filePath(sub);
        QDir().mkpath(folder);
        return AudioFixtures::tone(folder, 48000, 1, qint64(seconds * 48000), AudioFixtures::Encoding::s16, 440 + seconds);
    }

    // Imports a tone under name, as a name the user chose; the newest sound is at the top.
    SoundItem addSound(const QString& name, double seconds = 0.5, SoundOrigin origin = SoundOrigin::imported)
    {
        SoundItem item = await(library->importFile(toneFile(seconds), origin));
        return await(library->rename(item, name, false));
    }

    const SoundItem* find(const QString& name) const
    {
        for (const auto& item : library->items()) {
            if (item.name == name)
                return &item;
        }
        return nullptr;
    }

    QStringList names() const
    {
        QStringList result;
        for (const auto& item : library->items())
            result.append(item.name);
        return result;
    }

    // The files of a drag of items, or of the editor's parts, once made, the button still held;
    // it is let go once they are there (the drop), so what the drag said has its usual time.
    AppModel::StagedFiles dragged(const QList<SoundItem>& items)
    {
        const auto button = std::make_shared<bool>(true);
        const auto files = await(model->prepareDrag(items, [button] { return *button; }));
        *button = false;
        return files;
    }
    AppModel::StagedFiles draggedParts()
    {
        const auto button = std::make_shared<bool>(true);
        const auto files = await(model->prepareSelectionDrag([button] { return *button; }));
        *button = false;
        return files;
    }

    // A video editor whose desktop entry names it Shotcut (the notices use that name), so the
    // hand-over to it is offered.
    void installFinalCut()
    {
        const QString entry = QDir(editorFolder.path()).filePath(QStringLiteral("editor.desktop"));
        QFile file(entry);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nName=Shotcut\nExec=shotcut %F\n");
        file.close();
        workspace.applications.insert(QStringLiteral("com.apple.FinalCut"), QUrl::fromLocalFile(entry));
    }
    QTemporaryDir editorFolder;

    QString noticeText() const { return model->notice() ? model->notice()->text : QString(); }
    bool noticeIsError() const { return model->notice() && model->notice()->isError; }

    // Files in folder, sorted, without hidden ones.
    static QStringList filesIn(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    }
};
