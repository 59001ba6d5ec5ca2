#include "Views/Program/SizedProgram.h"
#include "Views/Window/LibraryFixture.h"
#include "support/AudioFixtures.h"
#include "support/Wait.h"

#include <QDir>
#include <gtest/gtest.h>

// The editor's ruler in the running program, in light and dark, at the window's first size and a
// smaller one: a 30.91 s sound, whose last label "0:30" lies against the card's edge.

namespace {

using namespace SizedProgram;

// A library whose first sound is 30.91 s of tone bursts (so the editor finds parts in it).
bool writeBursts(const QString& library)
{
    LibraryFixture::write(library, {LibraryFixture::sound(QStringLiteral("Long bursts"), 30.91, {}),
                                    LibraryFixture::sound(QStringLiteral("Rain"), 3, {})},
                          1);
    // The first sound's tone made bursts, as long as its record says.
    std::vector<float> bursts = AudioFixtures::bursts(48000, 12, 0.8, 1.7, 0.6f);
    bursts.resize(size_t(std::lround(30.91 * 48000)), 0.0f);
    const QStringList files = QDir(library).entryList({QStringLiteral("*.wav")}, QDir::Files);
    for (const QString& file : files)
        if (QFileInfo(library + u'/' + file).size() > 0)
            AudioFixtures::writeWav(library, file, 48000, {bursts, bursts}, AudioFixtures::Encoding::s16);
    return true;
}

} // namespace

// Pictures of the ruler in the program, to be looked at: the last label whole against the card's
// edge. Catches a program that never shows the sound's bars in a size or appearance.
TEST(RulerProgram, TheLastLabelShowsWhole)
{
    if (!Xvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    for (const QString& appearance : {QStringLiteral("Light"), QStringLiteral("Dark")})
        for (const QSize size : {QSize(1180, 740), QSize(980, 640)}) {
            const QString name = appearance.toLower() + QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
            SCOPED_TRACE(name.toStdString());
            Program p(QStringLiteral("ruler-program-"));
            const auto stop = killedAtEnd(p.process);
            ASSERT_TRUE(p.start(appearance, size, [&] { return writeBursts(p.library()); })) << p.errors();
            QImage shot;
            ASSERT_TRUE(waitUntil([&] { return showsBars(shot = p.settled(3)); }, 5 * minute)) << p.errors();
            EXPECT_TRUE(shot.save(p.shots + name + QStringLiteral(".png")));
        }
}
