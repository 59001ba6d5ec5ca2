#include "Core/Library/LibraryStore.h"
#include "Views/ContentView.h"
#include "Views/MainWindow.h"
#include "Views/NoticeBanner.h"
#include "Views/Window/LibraryFixture.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Every notice of an index that could not be read whole, for each thing the reader can find:
// entries left out, a tail broken off, the encoding read or guessed, characters that could not
// be read, bytes around the text. The counts are the largest a library holds, and the name of
// the original the longest the library makes.
QStringList everyDamagedIndexNotice()
{
    using Padding = LibraryIndexFile::Padding;
    const QString keptAs = QStringLiteral("/home/u/.local/share/Vantorell/Library/index.json.unreadable-20261216-104506-1000");
    const int counts[] = {0, 1, 100000};
    const QString encodings[] = {{}, QStringLiteral("UTF-16"), QStringLiteral("UTF-32"), QStringLiteral("CESU-8"),
                                 QStringLiteral("Windows-1252")};
    const Padding paddings[] = {{}, {0, 4096, false}, {1, 0, false}, {0, 1, true}, {2, 3, true}};
    QStringList notices;
    for (const int read : counts)
        for (const int leftOut : counts)
            for (const bool brokenOff : {false, true})
                for (const QString& encoding : encodings)
                    for (const bool unreadable : {false, true})
                        for (const Padding& padding : paddings) {
                            const bool guessed = encoding == QStringLiteral("Windows-1252");
                            notices << LibraryStore::damagedIndexNotice(
                                {keptAs, read, leftOut, brokenOff, encoding, unreadable, guessed, padding});
                        }
    notices.removeDuplicates();
    return notices;
}

// Catches a damaged-index notice cut off in the banner, with the name of the original (said
// last) out of sight: in the main window at its smallest size and at its first, each notice
// shows whole in the banner's two lines, inside the window, in the application's font and in the
// other sans-serif fonts a desktop may give it.
TEST(DamagedIndexBannerTest, EveryNoticeShowsWholeInTwoLinesFromTheSmallestWindowUp)
{
    LibraryFixture::Model f;
    MainWindow window(*f.model, new ContentView(*f.model));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* banner = window.findChild<NoticeBanner*>();
    ASSERT_TRUE(banner);
    const QStringList notices = everyDamagedIndexNotice();
    ASSERT_GT(notices.size(), 40);

    const QFont applicationFont = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(applicationFont); });
    QStringList families{applicationFont.family()};
    for (const QString& family : {QStringLiteral("Inter"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")})
        if (QFontDatabase::hasFamily(family))
            families << family;

    for (const QSize size : {window.minimumSize(), QSize(1180, 740)}) {
        window.resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.centralWidget()->width() == size.width(); }, 60000));
        for (const QString& family : std::as_const(families)) {
            QFont font = applicationFont;
            font.setFamily(family);
            QApplication::setFont(font);
            for (const QString& notice : notices) {
                banner->setNotice(QUuid::createUuid(), notice, true);
                const QStringList lines = banner->shownLines();
                const QRect resting = banner->restingGeometry();
                const auto where = [&] {
                    return QStringLiteral("%1 px wide, %2 (%3): %4")
                        .arg(size.width())
                        .arg(family, QFontInfo(font).family(), lines.join(u'|'))
                        .toStdString();
                };
                EXPECT_LE(lines.size(), 2) << where();
                EXPECT_EQ(lines.join(u' ').toStdString(), notice.toStdString()) << where();
                EXPECT_GE(resting.left(), 0) << where();
                EXPECT_LE(resting.right(), window.centralWidget()->width() - 1) << where();
                if (HasFailure())
                    return;
            }
        }
    }
}

} // namespace
