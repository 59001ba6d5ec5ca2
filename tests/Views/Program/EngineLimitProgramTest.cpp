// A part longer than the audio engine renders, added to the library in the real program under
// Xvfb with real pointer input: refused at once with the limit, no work started. Judged by what
// the window shows meanwhile, what is on disk, and the captures "engine-limit-add-refused-light.png"
// and "-dark.png", which are to be looked at (they name Reverb and the longest part it allows).
#include "Views/Program/StudioSession.h"

#include <gtest/gtest.h>

namespace {

using namespace StudioProgram;

// The names of the files under folder, hidden ones too, with their sizes; the library's index
// and its write's files left out (the program may note what it learnt of a sound meanwhile).
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        if (!it.fileName().contains(QStringLiteral("index.json")))
            files << it.filePath() + u' ' + QString::number(it.fileInfo().size());
    }
    files.sort();
    return files;
}

class EngineLimitProgram : public ::testing::TestWithParam<const char*> {};

// Catches "Add to Library" that works on a part the engine cannot render and then says "Not
// enough memory to process this sound." (the button greyed for seconds first): the whole of a
// 15-minute sound with Reverb on (which allows 9 minutes 57 seconds) is added by a click; an error
// notice shows while the button keeps its colour in every look at the window from the click on,
// and nothing is written to the library or the Desktop.
TEST_P(EngineLimitProgram, AddingAPartTooLongIsRefusedAtOnce)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    const QString appearance = QString::fromLatin1(GetParam());
    Session s;
    s.shots = QStringLiteral("engine-limit-");
    QDir().mkpath(QDir(s.home).filePath(QStringLiteral("config/Vantorell")));
    QFile settings(QDir(s.home).filePath(QStringLiteral("config/Vantorell/Vantorell.conf")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nappearance=" + appearance.toLatin1() + "\n");
    settings.close();
    ASSERT_TRUE(s.start()) << s.failed("start");
    // The editor has the whole sound selected (a steady tone suggests no parts).
    const std::optional<QRect> add = s.editorActions();
    ASSERT_TRUE(add) << s.failed("actions");
    // Reverb on by a click on its slider's groove: its filled part shows in the tint.
    const QPoint reverb(add->left() + 200, add->top() - 183);
    s.keyboard->click(reverb);
    const QRect filled(add->left() + 40, reverb.y() - 2, 100, 5);
    ASSERT_TRUE(waitUntil([&] { return tintedRun(s.screen->grab(s.screen->rect()), filled, 3).has_value(); }, 5 * minute, 50))
        << s.failed("reverb");
    ASSERT_FALSE(showsErrorBanner(s.screen->grab(s.window))) << s.failed("notice-before");
    const QString desktop = QDir(s.home).filePath(QStringLiteral("Desktop"));
    const QStringList libraryBefore = filesUnder(s.library);
    const QStringList desktopBefore = filesUnder(desktop);

    s.keyboard->click(add->center());
    // Every look from the click until the notice shows: the button keeps its tint (a greyed one,
    // held while work runs, loses it).
    int greyed = 0;
    QImage refused;
    ASSERT_TRUE(waitUntil([&] {
        const QImage now = s.screen->grab(s.screen->rect());
        if (!tintedRun(now, add->adjusted(-4, -4, 4, 4), 20))
            ++greyed;
        refused = now;
        return showsErrorBanner(now.copy(s.window)) || !s.running();
    }, 5 * minute, 20)) << s.failed("refusal");
    ASSERT_TRUE(s.running()) << s.failed("ended");
    EXPECT_EQ(greyed, 0) << "the button was greyed while work ran";
    QDir().mkpath(QDir::currentPath() + QStringLiteral("/screenshots"));
    EXPECT_TRUE(refused.save(QDir::currentPath() + QStringLiteral("/screenshots/engine-limit-add-refused-")
                             + appearance.toLower() + QStringLiteral(".png")));
    EXPECT_EQ(filesUnder(s.library), libraryBefore);
    EXPECT_EQ(filesUnder(desktop), desktopBefore);
}

INSTANTIATE_TEST_SUITE_P(Appearances, EngineLimitProgram, ::testing::Values("Light", "Dark"),
                         [](const auto& look) { return std::string(look.param); });

} // namespace
