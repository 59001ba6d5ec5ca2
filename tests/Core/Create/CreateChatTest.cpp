#include "Core/Create/CreateChat.h"
#include "Core/Create/GeminiRequest.h"
#include "Platform/AudioOutput.h"
#include "Platform/Clock.h"
#include "support/AudioFixtures.h"
#include "support/FailingAudioOutput.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TemplateCase {
    bool soundEffect;
    bool fullSong;
    const char* expected;
};

// Each switch combination picks its template; the sound effect wins over the song, and the words
// are trimmed before they are joined in.
TEST(GeminiRequestTest, TemplatesFollowTheSwitches)
{
    const TemplateCase cases[] = {
        {true, false, "Make a single short sound effect with no music, no melody and no voice: door slam. Clean and "
                      "isolated, with silence before and after."},
        {true, true, "Make a single short sound effect with no music, no melody and no voice: door slam. Clean and "
                     "isolated, with silence before and after."},
        {false, true, "Make a full-length song, about two minutes: door slam"},
        {false, false, "Make a 30-second music track: door slam"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GeminiRequest::text(QStringLiteral("  door slam\n"), c.soundEffect, c.fullSong),
                  QString::fromUtf8(c.expected))
            << c.soundEffect << c.fullSong;
}

// replace changes only the content of the message with that id; an unknown id changes nothing.
TEST(CreateChatTest, ReplaceKeepsIdAndRoleAndIgnoresUnknownIds)
{
    CreateChat chat;
    const ChatMessage asked{QUuid::createUuid(), ChatMessage::Role::user, ChatMessage::Text{QStringLiteral("rain")}};
    const ChatMessage waiting{QUuid::createUuid(), ChatMessage::Role::assistant, ChatMessage::Working{}};
    chat.append(asked);
    chat.append(waiting);
    chat.replace(QUuid::createUuid(), ChatMessage::Failure{QStringLiteral("x")});
    EXPECT_EQ(chat.messages(), (QList<ChatMessage>{asked, waiting}));
    chat.replace(waiting.id, ChatMessage::Failure{QStringLiteral("No credits left.")});
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages()[1].id, waiting.id);
    EXPECT_EQ(chat.messages()[1].role, ChatMessage::Role::assistant);
    EXPECT_EQ(chat.messages()[1].content, ChatMessage::Content(ChatMessage::Failure{QStringLiteral("No credits left.")}));
}

class CreateChatPlayback : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ManualClock clock;
    QString shortTone()
    {
        // A quarter of a second at 48 kHz.
        return AudioFixtures::tone(dir.path(), 48000, 2, 12000);
    }
};

// toggle starts a sound, a second toggle with the same id stops it, another id switches over,
// and a sound that ends by itself clears playingID within 0.2 s.
TEST_F(CreateChatPlayback, ToggleStartsStopsSwitchesAndNoticesTheEnd)
{
    CreateChat chat(clock, [this] { return std::make_unique<ClockAudioOutput>(clock); });
    const QString file = shortTone();
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();

    chat.toggle(first, file);
    EXPECT_EQ(chat.playingID(), first);
    chat.toggle(first, file);
    EXPECT_EQ(chat.playingID(), std::nullopt);
    EXPECT_EQ(chat.player(), nullptr);

    chat.toggle(first, file);
    chat.toggle(second, file);
    EXPECT_EQ(chat.playingID(), second);

    clock.advance(250 + 200 + 20);
    EXPECT_EQ(chat.playingID(), std::nullopt);
}

// A file that cannot be read, or an output that will not start, leaves nothing playing.
TEST_F(CreateChatPlayback, UnplayableSoundsLeaveNothingPlaying)
{
    CreateChat broken(clock, [this] { return std::make_unique<ClockAudioOutput>(clock); });
    broken.toggle(QUuid::createUuid(), dir.filePath(QStringLiteral("missing.wav")));
    EXPECT_EQ(broken.playingID(), std::nullopt);

    CreateChat silent(clock, [] { return std::make_unique<FailingAudioOutput>(); });
    silent.toggle(QUuid::createUuid(), shortTone());
    EXPECT_EQ(silent.playingID(), std::nullopt);
    EXPECT_EQ(silent.player(), nullptr);
}

} // namespace
