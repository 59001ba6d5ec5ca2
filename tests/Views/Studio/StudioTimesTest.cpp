// The Studio's times (the running clock, the timeline's length, a region's timing fields and
// length) shown whole for timelines up to two hours long, in the user's locale.
#include "StudioScreenFixture.h"
#include "Views/Studio/StudioInspector.h"
#include "Views/Studio/StudioParts.h"
#include "Views/Style/Typography.h"
#include "Views/WholeText.h"

#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <gtest/gtest.h>

namespace {

// Whether w lies across the whole width of what its scroll area shows (not cut by the panel's
// edge).
bool inSight(QWidget* w)
{
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            const QRect box(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
            return box.left() >= 0 && box.right() < area->viewport()->width();
        }
    return true;
}

} // namespace

// Catches a time cut by the room kept for it: the clock kept room for "00:00.000" only, so from
// 100 minutes on ("120:01.000") its first digits were cut; the inspector's "Source out" showed
// ".201.000" of a region of 2 h 1 s, its width fixed. For timelines up to two hours, in English
// and German, at the window's smallest size and maximised, with the playhead at the end and each
// region chosen in turn (the long one, and one that starts at its end), the clock, every label
// shown that holds a time (the timeline's length, the region's) and the inspector's three timing
// fields hold their text whole and lie whole inside the panel. Pictures of each, light and dark.
TEST(StudioTimes, EveryTimeShowsWhole)
{
    const QLocale saved;
    const QRegularExpression time(QStringLiteral("^\\d+:\\d\\d"));
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        for (const double seconds : {0.4, 59.99, 999.99, 1000.0, 3599.99, 3600.0, 3660.0, 6000.0, 7201.0}) {
            for (const QSize size : {QSize(980, 596), QSize(1180, 696), QSize(1920, 1036)}) {
                const bool pictured = size.width() != 1180 && seconds != 59.99 && seconds != 3599.99 && seconds != 3600.0
                                      && seconds != 6000.0;
                for (const bool dark : {false, true}) {
                    if (dark && !pictured)
                        continue;
                    useAppearance(dark);
                    Screen s(false, size);
                    StudioModel& m = s.services.model;
                    m.addTrack();
                    const StudioModel::Clip clip = makeClip(QStringLiteral("Long"), 0, seconds, seconds);
                    m.appendClip(0, clip);
                    const StudioModel::Clip tail = makeClip(QStringLiteral("Tail"), seconds, 1);
                    m.appendClip(0, tail);
                    m.seek(seconds + 1);
                    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.view->panelsMoving(); }, 60000));
                    for (const StudioModel::Clip& chosen : {clip, tail}) {
                        SCOPED_TRACE(QStringLiteral("%1 s, %2, %3 pt, %4, %5")
                                         .arg(seconds)
                                         .arg(locale.name())
                                         .arg(size.width())
                                         .arg(dark ? "dark" : "light")
                                         .arg(chosen.name)
                                         .toStdString());
                        m.setSelected(chosen.id);
                        QApplication::processEvents();
                        QApplication::processEvents();
                        const LiveClock* clock = s.view->findChild<LiveClock*>();
                        ASSERT_TRUE(clock);
                        QFont mono = Typography::system(20);
                        mono.setFamily(QStringLiteral("monospace"));
                        mono.setStyleHint(QFont::Monospace);
                        EXPECT_LE(QFontMetrics(mono).horizontalAdvance(clock->value()), clock->width())
                            << clock->value().toStdString();
                        int times = 0;
                        for (QLabel* label : s.view->findChildren<QLabel*>()) {
                            if (!label->isVisible() || !time.match(label->text()).hasMatch())
                                continue;
                            ++times;
                            EXPECT_TRUE(WholeText::fits(label)) << label->text().toStdString();
                            EXPECT_TRUE(inSight(label)) << label->text().toStdString();
                        }
                        EXPECT_GE(times, 2) << "the timeline's length and the region's";
                        StudioInspector* inspector = s.view->inspector();
                        const std::pair<StudioNumberField*, double> fields[] = {
                            {inspector->startsField(), chosen.offset},
                            {inspector->sourceInField(), chosen.srcStart},
                            {inspector->sourceOutField(), chosen.srcEnd}};
                        for (const auto& [field, value] : fields) {
                            ASSERT_TRUE(field->isVisible());
                            EXPECT_EQ(field->text(), locale.toString(value, 'f', 3));
                            EXPECT_TRUE(WholeText::fits(field, field->text()))
                                << field->text().toStdString() << " in " << WholeText::room(field);
                            EXPECT_TRUE(inSight(field)) << field->text().toStdString();
                        }
                        if (pictured && chosen.id == clip.id)
                            s.view->grab().save(WholeText::shots()
                                                + QStringLiteral("studio-times-%1s-%2-%3-%4.png")
                                                      .arg(seconds)
                                                      .arg(size.width())
                                                      .arg(locale.name())
                                                      .arg(dark ? "dark" : "light"));
                    }
                }
            }
        }
    }
    QLocale::setDefault(saved);
    useAppearance(false);
}
