#pragma once

#include "AI/GeminiBridge.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// A one-shot wait of the bridge: a coroutine suspends on it and whoever settles it first (a
// navigation, a script answer, a message, a cancel or a timer) resumes that coroutine; later
// settlements find it settled and do nothing. The coroutine is resumed inline.
struct GeminiBridge::WaitBase {
    virtual ~WaitBase() = default;
    // Settles the wait as the bridge goes away: loads and pauses end, scripts fail, media stops.
    virtual void abandon() = 0;
};

template <class T>
struct GeminiBridge::Wait final : GeminiBridge::WaitBase {
    std::coroutine_handle<> handle;
    std::optional<T> value;
    std::exception_ptr error;
    bool settled = false;

    bool resolve(T v)
    {
        if (settled)
            return false;
        settled = true;
        value.emplace(std::move(v));
        wake();
        return true;
    }

    bool fail(std::exception_ptr e)
    {
        if (settled)
            return false;
        settled = true;
        error = std::move(e);
        wake();
        return true;
    }

    void abandon() override
    {
        if constexpr (std::is_same_v<T, Media>)
            fail(std::make_exception_ptr(BridgeError(QStringLiteral("Stopped."))));
        else if constexpr (std::is_same_v<T, PageHost::ScriptResult>)
            resolve(PageHost::ScriptResult{false, {}, QStringLiteral("The page is gone.")});
        else
            resolve(T{});
    }

    void wake()
    {
        if (auto h = std::exchange(handle, {}))
            h.resume();
    }

    struct Awaiter {
        std::shared_ptr<Wait> wait;
        bool await_ready() const noexcept { return wait->settled; }
        void await_suspend(std::coroutine_handle<> h) noexcept { wait->handle = h; }
        T await_resume()
        {
            if (wait->error)
                std::rethrow_exception(wait->error);
            return std::move(*wait->value);
        }
    };
};

template <class T>
std::shared_ptr<GeminiBridge::Wait<T>> GeminiBridge::makeWait()
{
    auto wait = std::make_shared<Wait<T>>();
    std::erase_if(waits_, [](const std::weak_ptr<WaitBase>& w) { return w.expired(); });
    waits_.push_back(wait);
    return wait;
}
