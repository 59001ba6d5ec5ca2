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

    bool operator==(const ChatMessage&) const = default;
};
