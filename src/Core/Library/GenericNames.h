#pragma once

#include <QString>
#include <array>

// Names that mean nothing by themselves once digits and separators are gone; compared exactly
// with the lower-cased, cleaned name.
inline constexpr std::array<QLatin1StringView, 20> genericNames = {
    QLatin1StringView("img"),
    QLatin1StringView("vid"),
    QLatin1StringView("mov"),
    QLatin1StringView("dsc"),
    QLatin1StringView("mvi"),
    QLatin1StringView("screen recording"),
    QLatin1StringView("screenshot"),
    QLatin1StringView("recording"),
    QLatin1StringView("new recording"),
    QLatin1StringView("audio"),
    QLatin1StringView("untitled"),
    QLatin1StringView("track"),
    QLatin1StringView("voice"),
    QLatin1StringView("clip"),
    QLatin1StringView("sound"),
    QLatin1StringView("video"),
    QLatin1StringView("capture"),
    QLatin1StringView("output"),
    QLatin1StringView("export"),
    QLatin1StringView("final"),
};
