/*
 * Defines the constructors, assignments and destructor of ChatMessage out of line, so that callers
 * do not inline the copying of its variant.
 */
#include "Core/Create/ChatMessage.h"

// The only place where a message's content is copied or moved (see the header).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

ChatMessage::ChatMessage(QUuid messageID, Role messageRole, Content messageContent)
    : id(messageID)
    , role(messageRole)
    , content(std::move(messageContent))
{
}

ChatMessage::ChatMessage(const ChatMessage& other) = default;
ChatMessage::ChatMessage(ChatMessage&& other) noexcept = default;
ChatMessage& ChatMessage::operator=(const ChatMessage& other) = default;
ChatMessage& ChatMessage::operator=(ChatMessage&& other) noexcept = default;
ChatMessage::~ChatMessage() = default;

// Replaces the content whatever alternative it held; id and role stay, so the message is still
// found by its id.
void ChatMessage::setContent(const Content& newContent)
{
    content = newContent;
}

#pragma GCC diagnostic pop
