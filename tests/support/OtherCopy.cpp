#include "support/OtherCopy.h"
#include "support/HeldStill.h"

#include "Platform/AppPaths.h"
#include "Platform/Text.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const char* const makesVariable = "VANTORELL_TEST_OTHER_COPY";
const char* const fileVariable = "VANTORELL_TEST_OTHER_COPY_FILE";
const char* const sweepsVariable = "VANTORELL_TEST_OTHER_COPY_SWEEPS";

// Waits for its input to end, then ends as the program ends.
[[noreturn]] void untilInputEnds()
{
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::exit(0);
}

// Where the test program is started as a copy that sweeps, it is that copy and nothing else.
[[maybe_unused]] const bool startedAsSweepingCopy = [] {
    if (!qEnvironmentVariableIsSet(sweepsVariable))
        return false;
    const QString root = AppPaths::tempFolder();
    std::fputs("sweeping\n", stdout);
    std::fflush(stdout);
    const int swept = AppPaths::removeFilesLeft(root, QRegularExpression(Text::uuidPattern() + QStringLiteral("\\.wav")));
    std::printf("swept %d\n", swept);
    std::fflush(stdout);
    untilInputEnds();
}();

// Where the test program is started as another copy, it is that copy and nothing else.
[[maybe_unused]] const bool startedAsOtherCopy = [] {
    if (!qEnvironmentVariableIsSet(makesVariable))
        return false;
    const QString makes = qEnvironmentVariable(makesVariable);
    const QString root = AppPaths::tempFolder();
    const QString folder = root + QLatin1Char('/') + makes;
    if (makes == QLatin1String("Studio"))
        AppPaths::tempFolder(makes);
    else if (!makes.isEmpty() && !AppPaths::makeOwnFolder(folder))
        std::exit(3);
    if (qEnvironmentVariableIsSet(fileVariable)) {
        QFile file(folder + QStringLiteral("/Mix.wav"));
        if (!file.open(QIODevice::WriteOnly))
            std::exit(4);
        file.close();
        // Handed out as a share hands out its mix.
        if (!AppPaths::noteHandedOut(file.fileName()))
            std::exit(5);
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    untilInputEnds();
}();

} // namespace

void OtherCopy::start(const QString& makes, bool withFile)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(makesVariable), makes);
    if (withFile)
        environment.insert(QString::fromLatin1(fileVariable), QStringLiteral("1"));
    process_.setProcessEnvironment(environment);
    process_.start(QStringLiteral("/proc/self/exe"), {});
    ASSERT_TRUE(process_.waitForStarted());
    while (!process_.canReadLine())
        ASSERT_TRUE(process_.waitForReadyRead(-1)) << "the other copy ended before it was ready";
    ASSERT_EQ(process_.readLine(), QByteArray("ready\n"));
}

void OtherCopy::startSweeping()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(sweepsVariable), QStringLiteral("1"));
    process_.setProcessEnvironment(environment);
    // Held still by the test while it sweeps.
    inOwnProcessGroup(process_);
    process_.start(QStringLiteral("/proc/self/exe"), {});
    ASSERT_TRUE(process_.waitForStarted());
}

int OtherCopy::swept()
{
    for (;;) {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(-1))
                return -1;
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("swept "))
            return line.mid(6).toInt();
    }
}

qint64 OtherCopy::processId() const
{
    return process_.processId();
}

void OtherCopy::stop()
{
    process_.closeWriteChannel();
    // Where it has ended already, its end was seen while its output was read.
    ASSERT_TRUE(process_.state() == QProcess::NotRunning || process_.waitForFinished(-1))
        << process_.errorString().toStdString();
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 0);
}

OtherCopy::~OtherCopy()
{
    if (process_.state() != QProcess::NotRunning)
        stop();
}
