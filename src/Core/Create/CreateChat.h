#pragma once

#include "Core/Create/ChatMessage.h"
#include "Platform/AudioPlayer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

class Clock;

// The Create conversation: the requests, the answers still being made and their results, and
// the playback of one result at a time. Lives in memory only, on the main thread.
class CreateChat : public QObject {
    Q_OBJECT
public:
    // clock drives the check that notices the end of a playing sound; outputs are the players'.
    explicit CreateChat(QObject* parent = nullptr);
    CreateChat(Clock& clock, AudioPlayer::OutputFactory outputs, QObject* parent = nullptr);
    ~CreateChat() override;

    const QList<ChatMessage>& messages() const { return messages_; }
    // The screen's "New Chat" empties the list (after stop()).
    void setMessages(QList<ChatMessage> messages);
    // The id given to the toggle() whose sound plays now.
    std::optional<QUuid> playingID() const { return playingID_; }

    void append(const ChatMessage& message);
    // Gives the first message with this id the content; nothing when no message has it.
    void replace(const QUuid& id, const ChatMessage::Content& content);
    // Stops and drops the player; harmless when nothing plays.
    void stop();
    // Plays the file at path under id, or stops it when id is the one playing. A file that cannot
    // be played leaves nothing playing.
    void toggle(const QUuid& id, const QString& path);

    // The player of the sound now playing (present exactly while playingID() is set).
    AudioPlayer* player() const { return player_.get(); }

signals:
    void messagesChanged();
    void playingIDChanged();

private:
    void setPlayingID(std::optional<QUuid> id);
    void poll(QUuid id);

    Clock& clock_;
    AudioPlayer::OutputFactory outputs_;
    QList<ChatMessage> messages_;
    std::optional<QUuid> playingID_;
    std::unique_ptr<AudioPlayer> player_;
};
