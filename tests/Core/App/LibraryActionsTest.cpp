#include "AppFixture.h"

#include "Platform/AtomicFile.h"

#include <functional>

namespace {

class LibraryActions : public AppFixture {
protected:
    // Door: an imported sound with an automatic name, tags and an online source.
    SoundItem door(SoundOrigin origin = SoundOrigin::imported)
    {
        SoundItem item = addSound(QStringLiteral("Door"), 0.5, origin);
        return await(library->update(item, [](SoundItem& s) {
            s.nameIsAuto = true;
            s.tags = {QStringLiteral("wood")};
            s.sourceID = QStringLiteral("fs-1");
            s.license = QStringLiteral("CC0");
            s.credit = QStringLiteral("Ana");
            s.pageURL = QStringLiteral("https://example.org/1");
        }));
    }
};

// One part of an imported sound becomes a cut with the source's name, flags and metadata, and
// the source leaves the library.
TEST_F(LibraryActions, OnePartReplacesTheImportedSound)
{
    const SoundItem source = door();
    makeModel();
    parts = {{0.1, 0.4, QStringLiteral("Knock")}};
    await(model->addToLibrary());
    ASSERT_EQ(library->items().size(), 1);
    const SoundItem& cut = library->items().first();
    EXPECT_NE(cut.id, source.id);
    EXPECT_EQ(cut.name, QStringLiteral("Door"));
    EXPECT_EQ(cut.origin, SoundOrigin::cut);
    EXPECT_EQ(cut.nameIsAuto, true);
    EXPECT_EQ(cut.tags, QStringList{QStringLiteral("wood")});
    EXPECT_EQ(cut.sourceID, source.sourceID);
    EXPECT_EQ(cut.license, source.license);
    EXPECT_EQ(cut.credit, source.credit);
    EXPECT_EQ(cut.pageURL, source.pageURL);
    EXPECT_NEAR(cut.duration, 0.3, 0.01);
    EXPECT_EQ(model->selection(), cut.id);
    EXPECT_EQ(noticeText(), QStringLiteral("Added \u201CDoor\u201D to your library."));
    EXPECT_FALSE(model->isWorking());
}

// A cut stays when parts are cut from it; several parts get numbered names, are all selected,
// and the first opens.
TEST_F(LibraryActions, PartsOfACutKeepTheCut)
{
    door(SoundOrigin::cut);
    makeModel();
    parts = {{0, 0.1, QStringLiteral("Hit")}, {0.15, 0.25, QStringLiteral("Hit")}, {0.3, 0.45, QStringLiteral("Whoosh")}};
    await(model->addToLibrary());
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Door \u2013 Whoosh"), QStringLiteral("Door \u2013 Hit 2"),
                                    QStringLiteral("Door \u2013 Hit"), QStringLiteral("Door")}));
    QSet<QUuid> added;
    for (int i = 0; i < 3; ++i) {
        added.insert(library->items()[i].id);
        EXPECT_EQ(library->items()[i].nameIsAuto, false);
    }
    EXPECT_EQ(model->multi(), added);
    EXPECT_EQ(model->selection(), find(QStringLiteral("Door \u2013 Hit"))->id);
    EXPECT_EQ(model->editor().item()->name, QStringLiteral("Door \u2013 Hit"));
    EXPECT_EQ(noticeText(), QStringLiteral("Added 3 sounds to your library."));
}

// With the setting on and Final Cut Pro installed the new sounds go there as the library's own
// files; without it, nothing about Final Cut Pro happens.
TEST_F(LibraryActions, HandsNewSoundsToFinalCut)
{
    door();
    installFinalCut();
    makeModel();
    parts = {{0.1, 0.4, std::nullopt}};
    await(model->addToLibrary());
    EXPECT_EQ(noticeText(), QStringLiteral("Added \u201CDoor\u201D to your library. They're also in Shotcut."));
    ASSERT_EQ(workspace.opened.size(), 1u);
    QFile document(workspace.opened.front().document.toLocalFile());
    ASSERT_TRUE(document.open(QIODevice::ReadOnly));
    EXPECT_EQ(QFileInfo(document.fileName()).absolutePath(), QFileInfo(libraryFolder()).absoluteFilePath());
    EXPECT_TRUE(document.readAll().contains(library->items().first().fileName.toUtf8()));

    model->setAlsoFinalCut(false);
    clock.advance(2000); // the notice has been read
    parts = {{0.05, 0.2, std::nullopt}};
    await(model->addToLibrary());
    EXPECT_EQ(noticeText(), QStringLiteral("Added \u201CDoor\u201D to your library."));
    EXPECT_EQ(workspace.opened.size(), 1u);
}

// A failure at the second of three parts keeps the first new sound, the source and the selection,
// and shows only the error.
TEST_F(LibraryActions, FailureKeepsTheSource)
{
    const SoundItem source = door();
    makeModel();
    parts = {{0, 0.2, QStringLiteral("A")}, {5, 6, QStringLiteral("B")}, {0.3, 0.4, QStringLiteral("C")}};
    await(model->addToLibrary());
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Door \u2013 A"), QStringLiteral("Door")}));
    EXPECT_EQ(model->selection(), source.id);
    EXPECT_TRUE(noticeIsError());
    EXPECT_FALSE(model->isWorking());
}

struct OnlineCase {
    const char* title;
    QStringList tags;
    const char* expectedName;
};

// An online sound with a placeholder title is named after its first tag; quiet says nothing.
TEST_F(LibraryActions, AddsOnlineSounds)
{
    makeModel();
    downloadSource = toneFile(0.3);
    const OnlineCase cases[] = {
        {"12345", {"door slam", "wood"}, "Door Slam 12345"},
        {"12345", {}, "Sound 12345"},
        {"Rain on a roof", {"rain"}, "Rain on a roof"},
    };
    for (const auto& c : cases) {
        OnlineSound sound;
        sound.id = QStringLiteral("id-%1").arg(c.expectedName);
        sound.title = QString::fromUtf8(c.title);
        sound.tags = c.tags;
        sound.license = QStringLiteral("cc0");
        EXPECT_TRUE(await(model->addOnline(sound, false)));
        EXPECT_EQ(library->items().first().name, QString::fromUtf8(c.expectedName));
        EXPECT_TRUE(library->items().first().tags.contains(QStringLiteral("free")));
        EXPECT_EQ(noticeText(), QStringLiteral("Saved \u201C%1\u201D to this computer. It works offline.").arg(sound.title));
        clock.advance(2000); // read before the next add
    }
    clock.advance(4000);
    OnlineSound quiet;
    quiet.title = QStringLiteral("Quiet");
    EXPECT_TRUE(await(model->addOnline(quiet, true)));
    downloadSource.clear();
    EXPECT_FALSE(await(model->addOnline(quiet, true)));
    EXPECT_FALSE(model->notice());
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("download-*")}, QDir::Dirs).isEmpty());
}

// Final Cut absent: nothing at all. Two sounds named Rain sent twice: four numbered files and
// the documents; one sound sent is counted in the singular.
TEST_F(LibraryActions, SendsToFinalCut)
{
    const SoundItem a = addSound(QStringLiteral("Rain"));
    const SoundItem b = addSound(QStringLiteral("Rain"), 0.4);
    makeModel();
    await(model->sendToFinalCut({a, b}));
    EXPECT_FALSE(model->notice());
    EXPECT_FALSE(QDir(QDir(libraryFolder()).filePath(QStringLiteral("FinalCut"))).exists());

    installFinalCut();
    await(model->sendToFinalCut({a, b}));
    await(model->sendToFinalCut({a, b}));
    EXPECT_EQ(noticeText(), QStringLiteral("Sent 2 sounds to Shotcut."));
    const QString folder = QDir(libraryFolder()).filePath(QStringLiteral("FinalCut"));
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("Rain 2.wav"), QStringLiteral("Rain 3.wav"), QStringLiteral("Rain 4.wav"),
                           QStringLiteral("Rain.wav")}));
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.fcpxml")}, QDir::Files).size(), 2);
    EXPECT_FALSE(model->isWorking());

    clock.advance(2000); // read before the next send
    await(model->sendToFinalCut({a}));
    EXPECT_EQ(noticeText(), QStringLiteral("Sent 1 sound to Shotcut."));
}

// Catches the Final Cut document's own write failure said without its reason, or in another form
// than the other saves: from "Send to" and from adding to the library with the hand-off on.
TEST_F(LibraryActions, DocumentWriteFailureGivesItsReason)
{
    const SoundItem rain = addSound(QStringLiteral("Rain"));
    installFinalCut();
    makeModel();
    QString documentPath;
    const struct HookScope {
        ~HookScope() { AtomicFile::setFaultHook({}); }
    } hookScope;
    AtomicFile::setFaultHook([&documentPath](const QString& path, AtomicFile::Step step) -> std::optional<QString> {
        if (!path.endsWith(QStringLiteral(".fcpxml")) || step != AtomicFile::Step::write)
            return std::nullopt;
        documentPath = path;
        return QStringLiteral("No space left on device");
    });
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"send", [&] { await(model->sendToFinalCut({rain})); }},
        {"add", [&] {
             parts = {{0.1, 0.4, std::nullopt}};
             await(model->addToLibrary());
         }},
    };
    for (const auto& c : cases) {
        documentPath.clear();
        clock.advance(5000); // the last notice has been read
        c.act();
        ASSERT_FALSE(documentPath.isEmpty()) << c.what;
        const QFileInfo document(documentPath);
        EXPECT_EQ(noticeText(), QStringLiteral("Couldn't save \u201C%1\u201D to \u201C%2\u201D: No space left on device.")
                                    .arg(document.fileName(), document.dir().dirName()))
            << c.what;
        EXPECT_TRUE(noticeIsError()) << c.what;
        EXPECT_FALSE(document.exists()) << c.what;
        EXPECT_TRUE(workspace.opened.empty()) << c.what;
    }
}

} // namespace
