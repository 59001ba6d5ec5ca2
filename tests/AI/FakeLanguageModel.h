#pragma once

#include "Platform/LanguageModel.h"

#include <QJsonObject>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <optional>

// A language model scripted by the test: available or not, answering with a fixed object (or
// nothing) after an optional delay, and recording what it was asked.
class FakeLanguageModel : public LanguageModel {
public:
    struct Call {
        QString instructions;
        QString prompt;
        GenerationSchema schema;
    };

    bool available = true;
    std::optional<QJsonObject> answer;
    int delayMs = 0;
    int availabilityChecks = 0;
    QList<Call> calls;

    QCoro::Task<bool> isAvailable() override
    {
        ++availabilityChecks;
        co_return available;
    }

    QCoro::Task<std::optional<QJsonObject>> respond(QString instructions, QString prompt,
                                                    GenerationSchema schema) override
    {
        calls.append({instructions, prompt, schema});
        if (delayMs > 0) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delayMs);
            co_await timer;
        }
        // Like the real client, an answer out of shape is no answer.
        if (answer && !schema.accepts(*answer))
            co_return std::nullopt;
        co_return answer;
    }
};
