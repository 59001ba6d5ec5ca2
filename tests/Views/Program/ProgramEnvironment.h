#pragma once

#include "support/SignalProcess.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QString>

#include <string>

// The environment of a program run in a private home on the given display.
inline QProcessEnvironment privateEnvironment(const QString& home, const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* sub : {"config", "data", "cache", "runtime", "tmp"})
        QDir().mkpath(home + u'/' + QLatin1String(sub));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("VANTORELL_SELFTEST"));
    // The window prepares the Gemini page at start: every request of the web engine goes to a
    // closed local port, so nothing reaches the internet.
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--proxy-server=http://127.0.0.1:9"));
    // No session bus: the program must not reach the user's keyring, and without an address
    // libdbus would fork a bus launcher from a threaded program, which deadlocks under the
    // sanitizer's allocator lock in the child.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/vantorell-no-bus"));
    // Leaks of the platform's libraries at exit are not ours to judge here, nor the browser
    // engine's own deletes of another size than it allocated (its pages are destroyed at the end);
    // every other check stays. No allocation stacks are kept: the browser engine forks its helper
    // by a bare clone, which runs no fork handlers, and allocates in the child before its exec; a
    // lock of the sanitizer's stack store that another thread held at that moment stays held in
    // the child for ever, and the helper spins there. A report still shows where the fault is.
    // A quarter of the usual store of freed memory is held back, as in the tests themselves: a
    // copy over a long sound then keeps some 300 MB less.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:new_delete_type_mismatch=0:malloc_context_size=0:quarantine_size_mb=64"));
    return env;
}

// What a program started with VANTORELL_TRACE_START=1 printed until it said "vantorell: first
// paint", it ended, or timeoutMs passed.
inline QByteArray outputUntilFirstPaint(QProcess& program, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    QByteArray out;
    while (!out.contains("vantorell: first paint") && waited.elapsed() < timeoutMs &&
           program.state() == QProcess::Running) {
        program.waitForReadyRead(500);
        out += program.readAllStandardOutput();
    }
    return out;
}

// Whether a program started with VANTORELL_TRACE_START=1 said "vantorell: library listed" (its
// window painted and its library shown) before it ended or went timeoutMs without a word. The
// bound only ends a stuck test. What it read is added to said, where given.
inline bool listedLibrary(QProcess& program, int timeoutMs, QByteArray* said = nullptr)
{
    QByteArray out = outputUntilFirstPaint(program, timeoutMs);
    while (!out.contains("vantorell: library listed") && program.state() == QProcess::Running
           && program.waitForReadyRead(timeoutMs))
        out += program.readAllStandardOutput();
    if (said)
        *said += out;
    return out.contains("vantorell: library listed");
}

// Starts the program under test in env with VANTORELL_TRACE_START=1, its errors going to the file
// errors, and tells whether it listed its library (see listedLibrary).
inline bool startListed(QProcess& program, QProcessEnvironment env, const QString& errors, int timeoutMs = 300000)
{
    env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.setStandardErrorFile(errors);
    program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
    return program.waitForStarted(60000) && listedLibrary(program, timeoutMs);
}

// Kills the program where it still runs as the scope ends, so a test that fails leaves none behind.
inline auto killedAtEnd(QProcess& program)
{
    return qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    });
}

// The text of the file at path (what a program wrote on its standard error), for a failure's message.
inline std::string textOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// Writes the index of a library of one sound, "Long tone" of the given seconds, tagged "tone", in
// the file fileName of the folder library with the id; false when it could not be written whole.
inline bool writeLongToneIndex(const QString& library, const QString& id, const QString& fileName, double seconds)
{
    const QJsonObject record{{"id", id},
                             {"name", "Long tone"},
                             {"fileName", fileName},
                             {"duration", seconds},
                             {"tags", QJsonArray{"tone"}},
                             {"descriptors", QJsonArray()},
                             {"origin", "imported"},
                             {"createdAt", 800000000}};
    QFile index(QDir(library).filePath(QStringLiteral("index.json")));
    const QByteArray text = QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact);
    return index.open(QIODevice::WriteOnly) && index.write(text) == text.size();
}
