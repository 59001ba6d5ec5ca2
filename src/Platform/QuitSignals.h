#pragma once

#include <functional>

class QObject;

// The requests to end the program that the system sends (SIGTERM at the end of a session, SIGINT
// for Ctrl+C in a terminal, SIGHUP when the terminal goes): each calls quit on the main thread,
// from the event loop, so the program ends as when the user quits it. Requests before the event
// loop runs are taken once it does. A hangup the program was started to ignore (nohup) stays
// ignored.
namespace QuitSignals {

// Installs the handlers; quit is called in context's thread while context lives.
void watch(QObject* context, std::function<void()> quit);

} // namespace QuitSignals
