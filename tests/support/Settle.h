#pragma once

#include "support/Coro.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <exception>
#include <optional>

// What a task ended with: its value, or what it threw, for tests that check both.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    // The error as E, when it is one.
    template <class E>
    std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

template <class T>
Outcome<T> settle(QCoro::Task<T>&& task)
{
    Outcome<T> outcome;
    try {
        outcome.value.emplace(await(std::move(task)));
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Lets aborted requests and deferred deletions finish before the next test (and before exit,
// where leftovers would show up as leaks).
class NetworkTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        QTest::qWait(20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};
