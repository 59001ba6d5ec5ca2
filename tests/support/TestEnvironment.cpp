#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

// Sanitizer settings built into every test program, so a test run by hand behaves as under ctest.
// A quarter of the usual store of freed memory held back to catch its use: a program test's own
// process then keeps about half a gigabyte less, and sixteen run at once fit beside the programs.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0:quarantine_size_mb=64"; }
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" VANTORELL_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

int runTestProgram(int argc, char** argv, const TestAppFactory& makeApp)
{
    // Listing the tests (done at test discovery) needs no application or folders.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0) {
            ::testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    }

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/vantorell-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toUtf8();
    setenv("HOME", root.constData(), 1);
    for (const char* sub : {"config", "data", "cache", "runtime", "tmp"})
        QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(sub));
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
    setenv("TMPDIR", (root + "/tmp").constData(), 1);
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VANTORELL_SOURCE_DIR", VANTORELL_SOURCE_DIR_DEFAULT, 0);
    setenv("VANTORELL_TESTDATA", VANTORELL_TESTDATA_DEFAULT, 0);
    unsetenv("VANTORELL_INDEX");
    unsetenv("VANTORELL_SELFTEST");

    const std::unique_ptr<QCoreApplication> app = makeApp(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vantorell"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
