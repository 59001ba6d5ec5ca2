#pragma once

#include "Views/Discover/DiscoverFlow.h"

#include <QApplication>
#include <QList>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>

// Small pieces the whole-window tests share.
namespace WindowHelpers {

// Where the keyboard goes: into the open popup (a menu, the share panel) when there is one, else
// to the focus widget.
inline void key(int code, Qt::KeyboardModifiers modifiers = {})
{
    QWidget* target = QApplication::focusWidget();
    if (QWidget* popup = QApplication::activePopupWidget(); popup && (!target || target->window() != popup))
        target = popup;
    ASSERT_TRUE(target);
    QTest::keyClick(target, Qt::Key(code), modifiers);
}

// Door sounds as a local search finds them: the first count of eight.
inline QList<OnlineSound> doorResults(int count)
{
    QList<OnlineSound> found;
    const char* titles[] = {"Heavy wooden door slam", "Door creak, slow", "Metal gate clang & rattle",
                            "Screen door bounce", "Car door close", "Barn door rolling", "Fridge door", "Vault door"};
    for (int i = 0; i < std::min(count, 8); ++i) {
        OnlineSound sound;
        sound.id = QStringLiteral("s%1").arg(i);
        sound.title = QString::fromUtf8(titles[i]);
        sound.license = i == 1 ? QStringLiteral("by") : QStringLiteral("cc0");
        sound.duration = 1.2 + i * 0.9;
        sound.tags = {"door", "wood", "foley"};
        found.append(sound);
    }
    return found;
}

// Discover's services over the model with a local search that finds *found (read at each search)
// and an online search that finds nothing more, so nothing reaches the internet.
inline DiscoverFlow::Services offlineDiscover(AppModel& model, const QList<OnlineSound>* found)
{
    DiscoverFlow::Services services = DiscoverFlow::servicesOf(model);
    services.localSearch = [found](QString, SearchPlanner::Plan plan, QString, bool,
                                   std::optional<double>) -> QCoro::Task<DiscoverSearch::Outcome> {
        DiscoverSearch::Outcome outcome;
        outcome.results = *found;
        outcome.plan = plan;
        co_return outcome;
    };
    services.indexReady = [] { return true; };
    services.findOnline = [](SearchPlanner::Plan plan, QString, QString, int,
                             std::optional<double>) -> QCoro::Task<SoundFinder::Expanded> {
        SoundFinder::Expanded nothing;
        nothing.plan = plan;
        co_return nothing;
    };
    return services;
}

} // namespace WindowHelpers
