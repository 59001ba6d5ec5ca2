/*
 * Holds the conversation's messages and plays one sound at a time, with a signal when either
 * changes. toggle ends what was playing, starts a new player and hands over to poll, which asks
 * again through one-shot timers until the sound is over and then calls stop.
 */
#include "Core/Create/CreateChat.h"

#include "Platform/Clock.h"

namespace {

// How often a playing sound is checked for its end.
constexpr qint64 pollMs = 200;

} // namespace

CreateChat::CreateChat(QObject* parent)
    : CreateChat(Clock::system(), {}, parent)
{
}

CreateChat::CreateChat(Clock& clock, AudioPlayer::OutputFactory outputs, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , outputs_(std::move(outputs))
{
}

CreateChat::~CreateChat() = default;

void CreateChat::setMessages(QList<ChatMessage> messages)
{
    if (messages == messages_)
        return;
    messages_ = std::move(messages);
    emit messagesChanged();
}

void CreateChat::append(const ChatMessage& message)
{
    messages_.append(message);
    emit messagesChanged();
}

void CreateChat::replace(const QUuid& id, const ChatMessage::Content& content)
{
    for (auto& message : messages_) {
        if (message.id == id) {
            message.setContent(content);
            emit messagesChanged();
            return;
        }
    }
}

void CreateChat::stop()
{
    if (player_) {
        player_->stop();
        player_.reset();
    }
    setPlayingID(std::nullopt);
}

void CreateChat::toggle(const QUuid& id, const QString& path)
{
    if (playingID_ == id) {
        stop();
        return;
    }
    stop();
    // Without a factory the player opens its default output.
    auto player = outputs_ ? std::make_unique<AudioPlayer>(outputs_) : std::make_unique<AudioPlayer>();
    try {
        player->load(path);
    } catch (...) {
        return;
    }
    // The player is still local here: a failed load or play destroys it, and the stop above has
    // already cleared the playing id.
    if (!player->play())
        return;
    player_ = std::move(player);
    setPlayingID(id);
    poll(id);
}

void CreateChat::poll(QUuid id)
{
    clock_.singleShot(pollMs, this, [this, id] {
        // The sound was stopped or replaced since this check was set, so the chain ends without
        // touching what plays now.
        if (playingID_ != id)
            return;
        if (player_ && player_->isPlaying()) {
            poll(id);
            return;
        }
        stop();
    });
}

void CreateChat::setPlayingID(std::optional<QUuid> id)
{
    if (id == playingID_)
        return;
    playingID_ = id;
    emit playingIDChanged();
}
