#include "AppFixture.h"

#include "Core/Create/CreateChat.h"
#include "Core/Create/GeminiRequest.h"
#include "Core/Search/Openverse.h"
#include "Platform/AppPaths.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace {

class CreateActions : public AppFixture {
protected:
    struct Call {
        QString request;
        std::optional<bool> song; // set for the credits route
    };
    QList<Call> calls;
    QByteArray audio;
    bool generatorFails = false;
    int refreshes = 0;
    // While true, generation waits (for tests that send while one request runs).
    bool hold = false;

    void SetUp() override
    {
        AppFixture::SetUp();
        QFile file(toneFile(0.3));
        file.open(QIODevice::ReadOnly);
        audio = file.readAll();
    }

    QCoro::Task<AppModel::GeneratedAudio> produce()
    {
        while (hold) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(2);
            co_await timer;
        }
        if (generatorFails)
            throw Openverse::SearchError(Openverse::SearchError::Kind::offline);
        co_return AppModel::GeneratedAudio{audio, QStringLiteral("wav")};
    }

    AppModel::Services services() override
    {
        auto s = AppFixture::services();
        s.generateFree = [this](QString request) {
            calls.append({request, std::nullopt});
            return produce();
        };
        s.generateCredits = [this](QString request, bool song) {
            calls.append({request, song});
            return produce();
        };
        s.refreshCloud = [this]() -> QCoro::Task<> {
            ++refreshes;
            co_return;
        };
        return s;
    }

    const QList<ChatMessage>& messages() const { return model->chat().messages(); }
};

// A request only of white space adds nothing and never sets the busy flag.
TEST_F(CreateActions, EmptyRequestIsIgnored)
{
    makeModel();
    await(model->sendCreate(QStringLiteral(" \n\t "), true, false));
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(model->isWorking());
}

struct RouteCase {
    bool credits;
    bool soundEffect;
    bool fullSong;
    std::optional<bool> song;
    const char* tag;
};

// Free mode goes to the page, credits mode to the cloud with the song switch; the template
// follows the switches and the tags follow the kind asked for.
TEST_F(CreateActions, RoutesAndTags)
{
    makeModel();
    const RouteCase cases[] = {
        {false, true, false, std::nullopt, "sfx"},
        {true, true, true, false, "sfx"},
        {true, false, true, true, "music"},
        {false, false, false, std::nullopt, "music"},
    };
    for (const auto& c : cases) {
        model->setCreateWithCredits(c.credits);
        calls.clear();
        await(model->sendCreate(QStringLiteral("  rain on a tin roof "), c.soundEffect, c.fullSong));
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].request, GeminiRequest::text(QStringLiteral("rain on a tin roof"), c.soundEffect, c.fullSong));
        EXPECT_EQ(calls[0].song, c.song);
        const SoundItem& made = library->items().first();
        EXPECT_EQ(made.origin, SoundOrigin::generated);
        EXPECT_EQ(made.name, QStringLiteral("rain on a tin roof"));
        EXPECT_EQ(made.tags, (QStringList{QStringLiteral("ai"), QString::fromUtf8(c.tag)}));
        ASSERT_GE(messages().size(), 2);
        EXPECT_EQ(messages().last().content,
                  ChatMessage::Content(ChatMessage::Sound{made.id, made.name, c.soundEffect}));
    }
    EXPECT_FALSE(model->isWorking());
    EXPECT_EQ(model->section(), AppSection::library);
}

// A long request names the sound after its first 40 characters, never splitting one; the chat
// keeps the whole request.
TEST_F(CreateActions, NameIsCutOnWholeCharacters)
{
    makeModel();
    const QString request = QString(39, QLatin1Char('a')) + QStringLiteral("e\u0301") + QStringLiteral("bcdefghij");
    await(model->sendCreate(request, true, false));
    EXPECT_EQ(library->items().first().name, QString(39, QLatin1Char('a')) + QStringLiteral("e\u0301"));
    EXPECT_EQ(messages().first().content, ChatMessage::Content(ChatMessage::Text{request}));
    EXPECT_EQ(AppModel::generatedName(QStringLiteral("   ")), QStringLiteral("AI Sound"));
}

// A failed generation becomes a failure card; the account is reloaded only in credits mode.
TEST_F(CreateActions, FailedGeneration)
{
    makeModel();
    generatorFails = true;
    await(model->sendCreate(QStringLiteral("thunder"), true, false));
    EXPECT_EQ(messages().last().content,
              ChatMessage::Content(ChatMessage::Failure{Openverse::SearchError(Openverse::SearchError::Kind::offline).sentence()}));
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(model->notice());
    model->setCreateWithCredits(true);
    await(model->sendCreate(QStringLiteral("thunder"), true, false));
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(library->items().isEmpty());
    EXPECT_FALSE(model->isWorking());
}

// Audio that cannot be saved gives both the error notice and the failure card, and leaves no
// temporary file.
TEST_F(CreateActions, FailedSave)
{
    makeModel();
    audio = "not audio";
    const QStringList before = QDir(QDir::tempPath()).entryList(QDir::Files);
    await(model->sendCreate(QStringLiteral("thunder"), true, false));
    EXPECT_TRUE(noticeIsError());
    EXPECT_EQ(messages().last().content,
              ChatMessage::Content(ChatMessage::Failure{QStringLiteral("The sound was made but couldn't be saved.")}));
    EXPECT_EQ(QDir(QDir::tempPath()).entryList(QDir::Files), before);
    EXPECT_TRUE(library->items().isEmpty());
}

// A second send while a request runs adds nothing; a Studio action ending meanwhile does not
// clear the busy flag the request still needs.
TEST_F(CreateActions, BusyFlagHoldsForTheRunningRequest)
{
    makeModel();
    hold = true;
    auto first = model->sendCreate(QStringLiteral("thunder"), true, false);
    EXPECT_TRUE(model->isWorking());
    await(model->sendCreate(QStringLiteral("rain"), true, false));
    EXPECT_EQ(messages().size(), 2);
    await(model->dropIntoStudio({}, 0));
    EXPECT_TRUE(model->isWorking());
    await(model->sendCreate(QStringLiteral("rain"), true, false));
    EXPECT_EQ(messages().size(), 2);
    hold = false;
    await(std::move(first));
    EXPECT_FALSE(model->isWorking());
    EXPECT_EQ(calls.size(), 1);
}

} // namespace
