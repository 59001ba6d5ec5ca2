#pragma once

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

// Shared by every reader's fuzz program: one application object for the process (some readers
// use Qt services that want one) and the input as Qt bytes.
namespace FuzzSupport {

inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "vantorell-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A reader broke a promise the program relies on: stop so the fuzzer keeps the input.
[[noreturn]] inline void fault(const char* what)
{
    qFatal("fuzz: %s", what);
}

} // namespace FuzzSupport
