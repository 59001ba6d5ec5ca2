/*
 * Turns a typed request into a sound in the library, showing the steps as messages in the chat.
 * The request is wrapped into a prompt, made with credits or free, imported, and its placeholder
 * message replaced by the sound or a failure. Functions set in services_ stand in for the built-in
 * cloud and Gemini calls. The model or chat can be gone after a wait, so both are checked before
 * they are touched again.
 */
#include "AI/GeminiBridge.h"
#include "Core/Accounts/VantorellCloud.h"
#include "Core/App/AppModel.h"
#include "Core/App/AppModelPrivate.h"
#include "Core/Create/CreateChat.h"
#include "Core/Create/GeminiRequest.h"
#include "Core/Library/LibraryStore.h"

#include <QTextBoundaryFinder>

using namespace AppActions;

namespace {

// Longest name, in characters, a generated sound takes from its request.
constexpr int nameLength = 40;

// The first count user-perceived characters of text.
QString firstCharacters(const QString& text, int count)
{
    // Counts graphemes, so a letter with a combining accent is one character though it fills two
    // QChars, and no cut falls inside it. Text shorter than count comes back whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

} // namespace

QString AppModel::generatedName(const QString& request)
{
    const QString name = firstCharacters(request.trimmed(), nameLength);
    return name.isEmpty() ? QStringLiteral("AI Sound") : name;
}

QCoro::Task<> AppModel::sendCreate(QString prompt, bool soundEffect, bool fullSong)
{
    const QString text = prompt.trimmed();
    if (text.isEmpty() || isWorking())
        co_return;
    // Become null if the model or the chat is destroyed while this coroutine is suspended.
    QPointer<AppModel> self(this);
    QPointer<CreateChat> chat(chat_);
    chat_->append(ChatMessage{QUuid::createUuid(), ChatMessage::Role::user, ChatMessage::Text{text}});
    const QUuid working = QUuid::createUuid();
    // The id is kept so that this message can later be replaced by the outcome.
    chat_->append(ChatMessage{working, ChatMessage::Role::assistant, ChatMessage::Working{}});
    WorkingGuard busy(this);
    const QString request = GeminiRequest::text(text, soundEffect, fullSong);

    std::optional<GeneratedAudio> media;
    // Held until after the handler, because C++ allows no co_await inside a catch block and the
    // failure path awaits a refresh.
    std::exception_ptr failure;
    try {
        if (createWithCredits_) {
            // A sound effect is never asked for as a song, even with fullSong set.
            auto generating = generateWithCredits(request, fullSong && !soundEffect);
            media = co_await std::move(generating);
        } else {
            auto generating = generateFree(request);
            media = co_await std::move(generating);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !chat)
        co_return;
    if (!media) {
        chat_->replace(working, ChatMessage::Failure{sentence(failure)});
        if (createWithCredits_) {
            auto refreshing = refreshCloud();
            co_await std::move(refreshing);
        }
        co_return;
    }

    const QStringList tags{QStringLiteral("ai"), soundEffect ? QStringLiteral("sfx") : QStringLiteral("music")};
    try {
        // Named after what the user typed, not after the wrapped request sent out.
        auto importing = library_->importData(media->data, generatedName(text), media->fileExtension,
                                              SoundOrigin::generated, tags);
        const SoundItem item = co_await std::move(importing);
        if (!self || !chat)
            co_return;
        chat_->replace(working, ChatMessage::Sound{item.id, item.name, soundEffect});
    } catch (...) {
        if (!self || !chat)
            co_return;
        // The notice gives the reason; the chat message says that making the sound had worked.
        say(sentence(std::current_exception()), true);
        chat_->replace(working, ChatMessage::Failure{QStringLiteral("The sound was made but couldn't be saved.")});
    }
}

QCoro::Task<AppModel::GeneratedAudio> AppModel::generateFree(QString request)
{
    if (services_.generateFree) {
        auto generating = services_.generateFree(std::move(request));
        co_return co_await std::move(generating);
    }
    // The longest wait for the page's audio, and the pause after Gemini's page has loaded.
    auto generating = gemini().generate(std::move(request), 180, 1.2);
    const GeminiBridge::Media media = co_await std::move(generating);
    co_return GeneratedAudio{media.data, media.fileExtension()};
}

QCoro::Task<AppModel::GeneratedAudio> AppModel::generateWithCredits(QString request, bool song)
{
    if (services_.generateCredits) {
        auto generating = services_.generateCredits(std::move(request), song);
        co_return co_await std::move(generating);
    }
    auto generating = cloud().generate(std::move(request), song);
    const GeminiBridge::Media media = co_await std::move(generating);
    co_return GeneratedAudio{media.data, media.fileExtension()};
}

QCoro::Task<> AppModel::refreshCloud()
{
    if (services_.refreshCloud) {
        auto refreshing = services_.refreshCloud();
        co_await std::move(refreshing);
        co_return;
    }
    auto refreshing = cloud().refresh();
    co_await std::move(refreshing);
}
