// The Studio's times (the running clock, the timeline's length, a region's length) shown whole
// for timelines up to two hours long.
#include "StudioScreenFixture.h"
#include "Views/Studio/StudioParts.h"
#include "Views/Style/Typography.h"

#include <QLabel>
#include <QRegularExpression>
#include <gtest/gtest.h>

// Catches a time cut by the room kept for it: the clock kept room for "00:00.000" only, so from
// 100 minutes on ("120:01.000") its first digits were cut. For timelines up to two hours, in
// the screen's sizes at the window's first size and its smallest, with the playhead at the end
// and the long region chosen, the clock and every label shown that holds a time (the timeline's
// length; the region's in the inspector where it shows) hold their text whole.
TEST(StudioTimes, EveryTimeShowsWhole)
{
    const QRegularExpression time(QStringLiteral("^\\d+:\\d\\d"));
    for (const double seconds : {0.4, 59.99, 999.99, 1000.0, 3599.99, 3600.0, 6000.0, 7201.0}) {
        for (const QSize size : {QSize(1180, 696), QSize(980, 596)}) {
            SCOPED_TRACE(QStringLiteral("%1 s, %2 pt").arg(seconds).arg(size.width()).toStdString());
            Screen s(false, size);
            StudioModel& m = s.services.model;
            m.addTrack();
            const StudioModel::Clip clip = makeClip(QStringLiteral("Long"), 0, seconds, seconds);
            m.appendClip(0, clip);
            m.setSelected(clip.id);
            m.seek(seconds);
            QApplication::processEvents();
            QApplication::processEvents();
            const LiveClock* clock = s.view->findChild<LiveClock*>();
            ASSERT_TRUE(clock);
            QFont mono = Typography::system(20);
            mono.setFamily(QStringLiteral("monospace"));
            mono.setStyleHint(QFont::Monospace);
            EXPECT_LE(QFontMetrics(mono).horizontalAdvance(clock->value()), clock->width()) << clock->value().toStdString();
            int times = 0;
            for (QLabel* label : s.view->findChildren<QLabel*>()) {
                if (!label->isVisible() || !time.match(label->text()).hasMatch())
                    continue;
                ++times;
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                    << label->text().toStdString();
            }
            EXPECT_GE(times, 1) << "the timeline's length";
        }
    }
}
