#pragma once

#include "Core/Create/ChatMessage.h"

#include <QWidget>

class AccountServices;
class AppModel;
class GeminiBridge;

// The pieces of the Create conversation: the user's bubbles, the assistant's replies around the
// sparkles avatar, and the cards inside them (the sound card, the working line, the failure card
// and the card that leads to the right sign-in). Each piece reads the model when it is made; the
// screen makes them again when what they show changes.
namespace ChatCards {

struct Context {
    AppModel& model;
    GeminiBridge& bridge;
    AccountServices& accounts;
};

// The piece a message becomes.
QWidget* bubble(const Context& context, const ChatMessage& message);
// A right-aligned bubble on the brand gradient.
QWidget* userBubble(const QString& text);
// A reply: the avatar, then content on a glass panel.
QWidget* assistantBubble(QWidget* content);

QWidget* soundCard(const Context& context, const ChatMessage::Sound& sound);
QWidget* workingLine(const Context& context);
QWidget* failureCard(const Context& context, const QString& message);
QWidget* connectCard(const Context& context);

// The working line's text for the current mode and bridge status.
QString progressText(const Context& context);
// The connect card's text and button title for the current mode and bridge status.
QString connectText(const Context& context);
QString connectButtonTitle(const Context& context);

} // namespace ChatCards
