#include "Platform/CacheFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Catches a prune that follows a cache folder that is a link into the user's own folder and
// deletes the files there; the same files in a real cache folder go.
TEST(CacheFolder, PruneLeavesWhatALinkedFolderLeadsTo)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString own = home.filePath(QStringLiteral("Music"));
    const QString cache = home.filePath(QStringLiteral("Previews"));
    ASSERT_TRUE(QDir().mkpath(own) && QDir().mkpath(cache));
    for (const QString& folder : {own, cache})
        for (const char* name : {"a.mp3", "b.mp3"}) {
            QFile file(folder + u'/' + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("sound bytes") > 0);
        }
    const QString link = home.filePath(QStringLiteral("Linked"));
    ASSERT_TRUE(QFile::link(own, link));

    EXPECT_EQ(CacheFolder::prune(link, 0), 0);
    EXPECT_EQ(QDir(own).entryList(QDir::Files), QStringList({QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}));
    EXPECT_EQ(CacheFolder::prune(cache, 0), 2);
    EXPECT_TRUE(QDir(cache).entryList(QDir::Files).isEmpty());
}
