#include "Core/Search/SoundIndex.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The builder program: SOUND_INDEX_BUILDER, else where the build tree puts it beside the tests.
QString builderPath()
{
    if (qEnvironmentVariableIsSet("SOUND_INDEX_BUILDER"))
        return qEnvironmentVariable("SOUND_INDEX_BUILDER");
    const QString built = QCoreApplication::applicationDirPath() + "/../Tools/index/sound-index-builder";
    return QFileInfo(built).isExecutable() ? QFileInfo(built).canonicalFilePath() : QString();
}

// Runs the builder on items; its exit code.
int runBuilder(const QTemporaryDir& dir, const QJsonArray& items)
{
    QFile input(dir.filePath("records.json"));
    input.open(QIODevice::WriteOnly);
    input.write(QJsonDocument(QJsonObject{{"items", items}}).toJson());
    input.close();
    QProcess builder;
    builder.start(builderPath(), {input.fileName(), dir.filePath("out.bin")});
    builder.waitForFinished(60000);
    return builder.exitStatus() == QProcess::NormalExit ? builder.exitCode() : -1;
}

QJsonObject record(const QString& id, const QString& licence)
{
    QJsonObject o{{"i", id}, {"t", "Title " + id}, {"u", "https://example.org/" + id + ".mp3"}, {"g", QJsonArray{"a"}}, {"d", 1.5}};
    if (!licence.isEmpty())
        o["l"] = licence;
    return o;
}

} // namespace

// Catches a builder that ships records the program would skip, licences it must not ship or
// repeated ids, writes something the loader cannot read, or writes a file with nothing in it.
TEST(SoundIndexBuilder, FiltersRecords)
{
    if (builderPath().isEmpty())
        GTEST_SKIP() << "the builder program is not built";
    QTemporaryDir dir;
    QJsonObject localFile = record("local", "cc0");
    localFile["u"] = "file:///etc/passwd";
    QJsonObject marked = record("marked", "cc0");
    marked["a"] = 1;
    QJsonObject badPage = record("badpage", "cc0");
    badPage["p"] = "javascript:alert(1)";
    const QJsonArray items = {record("cc0", "cc0"), record("pdm", "pdm"), record("by", "by"), record("bysa", "by-sa"),
                              record("nolicence", ""), record("nc", "by-nc"), localFile, marked, badPage,
                              record("cc0", "by")};
    ASSERT_EQ(runBuilder(dir, items), 0);

    QFile out(dir.filePath("out.bin"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    SoundIndex index;
    index.install(out.readAll());
    QStringList ids;
    for (const OnlineSound& s : index.sounds())
        ids << s.id;
    EXPECT_EQ(ids, QStringList({"cc0", "pdm", "by", "bysa", "nolicence"}));
    EXPECT_EQ(index.sounds().first().duration, 1.5);

    QFile::remove(out.fileName());
    EXPECT_NE(runBuilder(dir, {record("nc", "by-nc")}), 0);
    EXPECT_FALSE(QFile::exists(out.fileName()));
}
