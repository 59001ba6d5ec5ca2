#include "AppFixture.h"

#include "AI/FakeLanguageModel.h"
#include "AI/SmartNamer.h"

#include <QJsonArray>

namespace {

class SmartActions : public AppFixture {
protected:
    std::shared_ptr<FakeLanguageModel> languageModel = std::make_shared<FakeLanguageModel>();
    QStringList notices;

    AppModel::Services services() override
    {
        auto s = AppFixture::services();
        s.languageModel = languageModel;
        return s;
    }

    void answer(const QString& name, const QStringList& tags)
    {
        languageModel->answer = QJsonObject{{QStringLiteral("name"), name},
                                            {QStringLiteral("tags"), QJsonArray::fromStringList(tags)}};
    }

    void recordNotices()
    {
        QObject::connect(model.get(), &AppModel::noticeChanged, [this] {
            if (model->notice())
                notices.append(model->notice()->text);
        });
    }

    SoundItem withTags(SoundItem item, QStringList tags, std::optional<bool> nameIsAuto = std::nullopt)
    {
        return await(library->update(item, [=](SoundItem& s) {
            s.tags = tags;
            s.nameIsAuto = nameIsAuto;
        }));
    }
};

// Sounds the user named are left alone, without ever marking the model busy.
TEST_F(SmartActions, BatchOfChosenNamesDoesNothing)
{
    const SoundItem a = addSound(QStringLiteral("Door Knock"));
    makeModel();
    bool wasBusy = false;
    QObject::connect(model.get(), &AppModel::isWorkingChanged, [&] { wasBusy |= model->isWorking(); });
    await(model->smartRename({a}));
    EXPECT_EQ(noticeText(), QStringLiteral("These sounds already have names you chose, so I left them alone."));
    EXPECT_FALSE(wasBusy);
    EXPECT_EQ(library->items().first().name, QStringLiteral("Door Knock"));
}

// Three candidates: progress per sound, the answer's name and only the missing tags, then the count.
TEST_F(SmartActions, BatchRenamesWithProgress)
{
    const SoundItem a = withTags(addSound(QStringLiteral("IMG_0001")), {QStringLiteral("door"), QStringLiteral("knock")});
    const SoundItem b = addSound(QStringLiteral("Recording 2"));
    const SoundItem c = withTags(addSound(QStringLiteral("Thud")), {}, true);
    const SoundItem chosen = addSound(QStringLiteral("My Own"));
    makeModel();
    recordNotices();
    answer(QStringLiteral("Door Knock"), {QStringLiteral("knock"), QStringLiteral("wood")});
    await(model->smartRename({a, chosen, b, c}));
    EXPECT_EQ(notices, (QStringList{QStringLiteral("Naming 1 of 3\u2026"), QStringLiteral("Naming 2 of 3\u2026"),
                                    QStringLiteral("Naming 3 of 3\u2026"),
                                    QStringLiteral("Renamed 3 sounds and added tags.")}));
    const SoundItem* renamed = nullptr;
    for (const auto& item : library->items())
        if (item.id == a.id)
            renamed = &item;
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name, QStringLiteral("Door Knock"));
    EXPECT_EQ(renamed->nameIsAuto, false);
    EXPECT_EQ(renamed->tags, (QStringList{QStringLiteral("door"), QStringLiteral("knock"), QStringLiteral("wood")}));
    EXPECT_TRUE(find(QStringLiteral("My Own")));
    EXPECT_FALSE(model->isWorking());
}

// One candidate shows no progress and the singular notice.
TEST_F(SmartActions, OneCandidate)
{
    const SoundItem a = addSound(QStringLiteral("IMG_0001"));
    makeModel();
    recordNotices();
    answer(QStringLiteral("Bell"), {QStringLiteral("bell")});
    await(model->smartRename({a}));
    EXPECT_EQ(notices, QStringList{QStringLiteral("Named it and added tags.")});
}

// Without a model and without heard words nothing can be named: the sounds that did not change
// are not counted as renamed, and the notice says so plainly.
TEST_F(SmartActions, NothingNamedIsSaidPlainly)
{
    languageModel->available = false;
    SoundItem a = addSound(QStringLiteral("IMG_0001"));
    SoundItem b = addSound(QStringLiteral("IMG_0002"));
    for (SoundItem* item : {&a, &b}) {
        const auto same = SmartNamer::fallback(SoundFacts{item->name, {}, {}, item->duration, item->descriptors});
        ASSERT_TRUE(same.name.isEmpty());
        *item = withTags(*item, same.tags);
    }
    makeModel();
    await(model->smartRename({a, b}));
    EXPECT_EQ(noticeText(), QStringLiteral("Vantorell couldn't find better names or new tags for these sounds."));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("IMG_0002"), QStringLiteral("IMG_0001")}));
}

// A candidate deleted while the batch runs is skipped and not counted.
TEST_F(SmartActions, DeletedCandidateIsSkipped)
{
    const SoundItem a = addSound(QStringLiteral("IMG_0001"));
    const SoundItem b = addSound(QStringLiteral("IMG_0002"));
    makeModel();
    answer(QStringLiteral("Bell"), {QStringLiteral("bell")});
    QObject::connect(model.get(), &AppModel::noticeChanged, [&] {
        if (model->notice() && model->notice()->text == QStringLiteral("Naming 2 of 2\u2026"))
            model->remove({b});
    });
    await(model->smartRename({a, b}));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Bell")});
    EXPECT_EQ(noticeText(), QStringLiteral("Renamed 1 sound and added tags."));
}

// One suggestion at a time; an answer for a sound the editor has left is dropped, and the
// thinking flag still ends.
TEST_F(SmartActions, SuggestionFollowsTheEditor)
{
    const SoundItem other = addSound(QStringLiteral("Other"));
    const SoundItem open = addSound(QStringLiteral("IMG_0001"));
    makeModel();
    answer(QStringLiteral("Bell"), {QStringLiteral("bell")});
    languageModel->delayMs = 30;
    auto first = model->suggestSmartName(open);
    EXPECT_TRUE(model->editor().isThinking());
    await(model->suggestSmartName(open));
    await(std::move(first));
    EXPECT_EQ(languageModel->calls.size(), 1);
    EXPECT_EQ(model->editor().smartSuggestion(), (EditorModel::SmartSuggestion{QStringLiteral("Bell"), {QStringLiteral("bell")}}));
    EXPECT_FALSE(model->editor().isThinking());

    auto late = model->suggestSmartName(open);
    model->setSelection(other.id);
    await(std::move(late));
    EXPECT_EQ(model->editor().smartSuggestion(), std::nullopt);
    EXPECT_FALSE(model->editor().isThinking());
}

// Catches a request for a sound the editor has left ending the busy state of the request made
// since for the sound now open, which let a third request start beside it.
TEST_F(SmartActions, AnOlderRequestLeavesTheNewerOnesBusyState)
{
    const SoundItem a = addSound(QStringLiteral("IMG_0001"));
    const SoundItem b = addSound(QStringLiteral("IMG_0002"));
    makeModel();
    answer(QStringLiteral("Bell"), {QStringLiteral("bell")});
    languageModel->delayMs = 30;
    model->setSelection(a.id);
    auto first = model->suggestSmartName(a);
    model->setSelection(b.id);
    EXPECT_FALSE(model->editor().isThinking());
    bool endedEarly = false;
    QObject::connect(&model->editor(), &EditorModel::isThinkingChanged, [&] {
        if (!model->editor().isThinking() && !model->editor().smartSuggestion())
            endedEarly = true;
    });
    auto second = model->suggestSmartName(b);
    EXPECT_TRUE(model->editor().isThinking());
    await(std::move(first));
    await(std::move(second));
    EXPECT_FALSE(endedEarly);
    EXPECT_FALSE(model->editor().isThinking());
    // The model's answer or, on a slow machine, the fallback's: either way b's own.
    EXPECT_TRUE(model->editor().smartSuggestion().has_value());
}

// Using a suggestion renames the sound as the user's own name, adds only missing tags and clears
// it; an empty suggested name is never applied.
TEST_F(SmartActions, UsingASuggestion)
{
    const SoundItem open = withTags(addSound(QStringLiteral("IMG_0001")), {QStringLiteral("door")}, true);
    makeModel();
    model->editor().setSmartSuggestion(EditorModel::SmartSuggestion{QString(), {QStringLiteral("x")}});
    model->useSmartSuggestion(open);
    EXPECT_EQ(library->items().first().name, QStringLiteral("IMG_0001"));

    model->editor().setSmartSuggestion(
        EditorModel::SmartSuggestion{QStringLiteral("Door Slam"), {QStringLiteral("door"), QStringLiteral("slam")}});
    model->useSmartSuggestion(open);
    EXPECT_EQ(library->items().first().name, QStringLiteral("Door Slam"));
    EXPECT_EQ(library->items().first().nameIsAuto, false);
    EXPECT_EQ(library->items().first().tags, (QStringList{QStringLiteral("door"), QStringLiteral("slam")}));
    EXPECT_EQ(model->editor().smartSuggestion(), std::nullopt);
}

} // namespace
