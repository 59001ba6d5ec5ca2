#pragma once

#include <QString>
#include <QUuid>

#include <variant>

// One message of the Create conversation.
struct ChatMessage {
    enum class Role { user, assistant };

    // The user's request as sent (trimmed).
    struct Text {
        QString text;
        bool operator==(const Text&) const = default;
    };
    // The result: the new library sound's id and name, and whether a sound effect was asked for.
    struct Sound {
        QUuid id;
        QString title;
        bool soundEffect = false;
        bool operator==(const Sound&) const = default;
    };
    // One sentence saying what went wrong.
    struct Failure {
        QString sentence;
        bool operator==(const Failure&) const = default;
    };
    // The answer that is still being made.
    struct Working {
        bool operator==(const Working&) const = default;
    };
    using Content = std::variant<Text, Sound, Failure, Working>;

    QUuid id = QUuid::createUuid();
    Role role = Role::user;
    // The only field that changes after the message was appended.
    Content content = Working{};

    ChatMessage() = default;
    ChatMessage(QUuid messageID, Role messageRole, Content messageContent);
    // Copies live in ChatMessage.cpp: g++ 12 at -O3 sees the variant's storage as uninitialised
    // where a copy is inlined, a false warning that fails a Release build.
    ChatMessage(const ChatMessage& other);
    ChatMessage(ChatMessage&& other) noexcept;
    ChatMessage& operator=(const ChatMessage& other);
    ChatMessage& operator=(ChatMessage&& other) noexcept;
    ~ChatMessage();

    void setContent(const Content& newContent);

    bool operator==(const ChatMessage&) const = default;
};
