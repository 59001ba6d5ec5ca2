// The real program under a file-size limit, as `prlimit --fsize` or a shell's `ulimit -f` sets it.
#include "Views/Program/ProgramEnvironment.h"
#include "Views/Program/Xvfb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Catches a program killed by SIGXFSZ part-way through a write, its temporary file left behind:
// started with a limit below the size of its index written again (an index in UTF-16, which it
// writes back in UTF-8), the program goes on and ends as asked, with the index and its folder as
// they were but for the original kept aside under a second name.
TEST(ProgramFileSizeLimitTest, AWritePastTheLimitFailsAndTheProgramGoesOn)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    Xvfb x;
    ASSERT_TRUE(x.start());
    QTemporaryDir home;
    const QString library = home.filePath(QStringLiteral("data/Vantorell/Library"));
    ASSERT_TRUE(QDir().mkpath(library));
    QJsonArray records;
    for (int i = 0; i < 40; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QFile audio(QDir(library).filePath(id + QStringLiteral(".wav")));
        ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
        records.append(QJsonObject{{QStringLiteral("id"), id},
                                   {QStringLiteral("name"), QStringLiteral("雷の音 %1").arg(i)},
                                   {QStringLiteral("fileName"), id + QStringLiteral(".wav")},
                                   {QStringLiteral("duration"), 1.5},
                                   {QStringLiteral("tags"), QJsonArray{QStringLiteral("storm")}},
                                   {QStringLiteral("descriptors"), QJsonArray{}},
                                   {QStringLiteral("origin"), QStringLiteral("imported")},
                                   {QStringLiteral("createdAt"), 757382400.25}});
    }
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray original = utf16(QString::fromUtf8(QJsonDocument(records).toJson()));
    const QString index = QDir(library).filePath(QStringLiteral("index.json"));
    {
        QFile file(index);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(original), original.size());
    }
    // Far below the index written again in UTF-8 (about 8 KB).
    constexpr rlim_t limit = 2000;
    ASSERT_GT(QJsonDocument(records).toJson(QJsonDocument::Compact).size(), qsizetype(limit));
    const QStringList before = QDir(library).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);

    QProcess program;
    QProcessEnvironment env = privateEnvironment(home.path(), x.display());
    env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    // The limit as a shell sets it, and SIGXFSZ as a program finds it at start: not ignored.
    program.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit cap{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &cap);
    });
    program.start(QStringLiteral(VANTORELL_PROGRAM_PATH), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto stop = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    });
    ASSERT_TRUE(listedLibrary(program, 300000))
        << "exit status " << program.exitStatus() << ", code " << program.exitCode() << "\n"
        << program.readAllStandardError().toStdString();

    signalProcess(program.processId(), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(600000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    QFile again(index);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), original);
    QStringList after = QDir(library).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    const QStringList kept = after.filter(QStringLiteral("index.json.unreadable-"));
    ASSERT_EQ(kept.size(), 1) << after.join(u' ').toStdString();
    after.removeAll(kept.front());
    EXPECT_EQ(after, before) << "a temporary file was left";
}

} // namespace
