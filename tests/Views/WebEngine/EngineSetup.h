#pragma once

// Setting up a test program that starts the browser engine. Include it in one file per program.

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The browser engine's own code deletes objects with a size other than the one it allocated and
// keeps allocations for the life of the process. Neither is ours to mend: this program runs
// again with those two checks off, before anything else starts (the options are read at start).
const bool sanitizerOptions = [] {
    const char* current = std::getenv("ASAN_OPTIONS");
    if (current && std::strstr(current, "new_delete_type_mismatch=0"))
        return true;
    std::string options = current ? std::string(current) + ":" : std::string();
    options += "new_delete_type_mismatch=0:detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> parts;
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find('\0', start);
        parts.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? all.size() : end + 1;
    }
    std::vector<char*> argv;
    for (auto& p : parts)
        argv.push_back(p.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    return false;
}();
#endif

// The engine must be set up before the test program makes its application.
const bool engineReady = [] {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-zygote --disable-dev-shm-usage", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();


} // namespace
