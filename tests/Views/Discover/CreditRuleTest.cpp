#include "DiscoverFakes.h"
#include "Views/Discover/DiscoverView.h"
#include "Views/Editor/ViewFixtures.h"
#include "Views/Studio/FakeStudioServices.h"
#include "Views/Studio/StudioBrowser.h"

#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QSet<QString> idsOf(const QList<OnlineSound>& list)
{
    QSet<QString> ids;
    for (const OnlineSound& s : list)
        ids.insert(s.id);
    return ids;
}

// Catches the two Discover lists hiding different sounds with "Hide sounds that need a credit" on
// (the Studio's tab kept the non-commercial and no-derivatives ones), and a " · credit" badge that
// disagrees with what the setting hides.
TEST(CreditRule, BothDiscoverListsAndTheBadgeHideAndMarkTheSameSounds)
{
    const ProgramLook look;
    // Each sound is named after its licence code.
    const QStringList codes{"cc0", "pdm", "by", "by-sa", "by-nc", "by-nd", "CC0", "BY-ND"};
    QList<OnlineSound> index;
    for (const QString& code : codes)
        index.append(sound(code, code));
    const QSet<QString> free{"cc0", "pdm", "CC0"};

    auto fakes = std::make_shared<Fakes>();
    fakes->localResults = index;
    fakes->hideCredit = true;
    DiscoverView main(servicesFor(fakes));
    main.resize(1000, 760);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.searchField()->setFocus();
    QTest::keyClicks(main.searchField(), QStringLiteral("bird"));
    QTest::keyClick(main.searchField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main.flow().isSearching() && !main.flow().isTopUp(); }, 60000));

    FakeStudioServices studio;
    studio.hideCredit = true;
    studio.offline = [index](const QString&) { return index; };
    StudioDiscover tab(studio);
    tab.run(QStringLiteral("bird"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.isSearching(); }, 60000));

    EXPECT_EQ(idsOf(main.flow().localAll()), free);
    EXPECT_EQ(idsOf(tab.results()), free);

    // With the setting off every sound is listed, and the badge marks exactly the hidden ones.
    fakes->hideCredit = false;
    main.flow().startSearch(QStringLiteral("bird"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main.flow().isSearching() && !main.flow().isTopUp(); }, 60000));
    ASSERT_EQ(main.flow().localAll().size(), index.size());
    QApplication::processEvents();
    QSet<QString> marked;
    for (const OnlineSound& s : index)
        for (QWidget* row : main.resultsList()->findChildren<QWidget*>(s.id))
            if (auto* badge = row->findChild<QLabel*>(QStringLiteral("badge")); badge && badge->isVisibleTo(&main))
                marked.insert(s.id);
    EXPECT_EQ(marked, QSet<QString>(codes.begin(), codes.end()) - free);
    main.resize(1000, 1320); // every row in the picture
    look.screenshots(main, QStringLiteral("discover-credit-badges"));
    tab.resize(360, 640);
    look.screenshots(tab, QStringLiteral("studio-discover-credit-hidden"));
}

} // namespace
