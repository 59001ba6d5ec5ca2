#pragma once

#include "Platform/LanguageModel.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class SoundIndex;

// A self-test of the search started from the environment: it waits for the sound index, reports on
// it and on the language model, then runs phrases through the road of a Discover search and prints
// one line per phrase. Every line begins "SELFTEST".
namespace SelfTest {

// The phrases run when VANTORELL_PHRASES is not set.
inline constexpr const char* defaultPhrases = "whoosh,fight,explosion,laugh,door";

// True exactly when VANTORELL_SELFTEST is set to "1".
bool requested();

// The phrases of a VANTORELL_PHRASES value (or of the default when there is none): split at commas,
// empty pieces dropped, nothing trimmed.
QStringList phrases(const std::optional<QString>& value);

// The pass over the shared index and the standard model, printing to standard output.
QCoro::Task<> run();
// The same over a given index and model, handing each line (without its line feed) to print.
QCoro::Task<> run(SoundIndex& index, std::shared_ptr<LanguageModel> model, std::function<void(const QString&)> print);

} // namespace SelfTest
