/*
 * A test builds a Screen, which can load the fixture project into the fake services' model before
 * a StudioView is shown over it. The test then acts on the view's widgets, with doubleClick and
 * hover among the helpers, and checks the model, the services' records or the view. The theme and
 * palette set by useAppearance belong to the whole process, so they outlast a Screen until
 * something sets them again.
 */
#pragma once

// The Studio screen over fake services with a fixture project, shared by the screen's tests.

#include "FakeStudioServices.h"
#include "Platform/Text.h"
#include "Views/Studio/StudioToolbar.h"
#include "Views/Studio/StudioView.h"
#include "Views/Style/ThemeStore.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <memory>

// The appearance and its palette, as the main window sets them, for the screenshots.
inline void useAppearance(bool dark)
{
    ThemeStore::shared().setAppearance(dark ? Appearance::dark : Appearance::light);
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, dark ? QColor(30, 30, 32) : QColor(236, 236, 238));
    palette.setColor(QPalette::WindowText, dark ? QColor(235, 235, 235) : QColor(30, 30, 30));
    palette.setColor(QPalette::Base, dark ? QColor(40, 40, 42) : QColor(255, 255, 255));
    palette.setColor(QPalette::Text, dark ? QColor(235, 235, 235) : QColor(30, 30, 30));
    palette.setColor(QPalette::Button, dark ? QColor(50, 50, 52) : QColor(240, 240, 240));
    palette.setColor(QPalette::ButtonText, dark ? QColor(235, 235, 235) : QColor(30, 30, 30));
    QApplication::setPalette(palette);
}

// With srcStart at 0, length is also the end of the used source, so it must not exceed
// sourceDuration.
inline StudioModel::Clip makeClip(const QString& name, double offset, double length, double sourceDuration = 12)
{
    StudioModel::Clip c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.source = QStringLiteral("/nowhere/") + name + QStringLiteral(".wav");
    c.sourceDuration = sourceDuration;
    c.srcStart = 0;
    c.srcEnd = length;
    c.offset = offset;
    // The bins stay between 0.15 and 0.95, and the length of the name shifts the wave's phase.
    c.bins = QList<float>(600);
    for (int i = 0; i < 600; ++i)
        c.bins[i] = float(0.15 + 0.8 * std::abs(std::sin(i * 0.07 + name.size())) * (0.5 + 0.5 * std::sin(i * 0.011)));
    return c;
}

// Three tracks and ten regions: a muted one, a reversed one, fades, a speed change and a selection.
inline void fixtureProject(StudioModel& m)
{
    for (int i = 0; i < 3; ++i)
        m.addTrack();
    // Tracks are addressed by index from here on, so the model must have none before the call.
    m.renameTrack(m.tracks()[0].id, QStringLiteral("Dialogue"));
    m.renameTrack(m.tracks()[1].id, QStringLiteral("Effects"));
    m.renameTrack(m.tracks()[2].id, QStringLiteral("Music"));
    const char* names[] = {"Door creak", "Footsteps", "Whoosh", "Glass break", "Applause",
                           "Rain", "Camera shutter", "Impact", "Laugh", "Button click"};
    // Regions on one track never overlap: Door creak ends at 0.2 + 2.1 = 2.3 s, before Footsteps
    // at 2.6 s.
    const double offsets[] = {0.2, 2.6, 5.1, 0.8, 3.4, 6.2, 0.0, 2.2, 4.6, 7.1};
    const double lengths[] = {2.1, 2.2, 1.6, 1.9, 2.4, 1.5, 2.0, 2.1, 2.3, 1.2};
    for (int i = 0; i < 10; ++i) {
        auto c = makeClip(QString::fromLatin1(names[i]), offsets[i], lengths[i]);
        if (i == 1)
            c.muted = true;
        if (i == 2)
            c.fx.reverse = true;
        if (i == 4) {
            c.fx.fadeIn = 0.6;
            c.fx.fadeOut = 0.8;
        }
        // At this speed 2.1 s of source lasts 1.4 s, so Impact ends at 3.6 s instead of 4.3 s. The
        // playhead test needs that gap before Laugh at 4.6 s, as it samples bare lane at 4.1 s.
        if (i == 7)
            c.fx.speed = 1.5;
        m.appendClip(i < 3 ? 0 : i < 6 ? 1 : 2, c);
    }
    // Selects Applause, the region with fades, and nothing beside it, so the inspector opens on a
    // single region.
    m.setSelected(m.tracks()[1].clips[1].id);
    m.setAlso({});
}

inline SoundItem sound(const QString& name, double duration)
{
    SoundItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.fileName = Text::uuidString(item.id) + QStringLiteral(".wav");
    item.duration = duration;
    // Assigned before the loop, which writes through the dereferenced thumbnail.
    item.thumbnail = std::vector<float>(48, 0.5f);
    for (int i = 0; i < 48; ++i)
        (*item.thumbnail)[size_t(i)] = float(0.2 + 0.7 * std::abs(std::sin(i * 0.4)));
    return item;
}

// Writes below the working directory and replaces a picture of the same name, hence the callers'
// light and dark suffixes.
inline void screenshot(QWidget& widget, const QString& name)
{
    const QString folder = QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A double click, ending with its release as a real one does.
inline void doubleClick(QWidget* widget, QPoint at)
{
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

// Moves the pointer over a point of a widget the way the platform does: through its window.
inline void hover(QWidget* widget, QPoint local)
{
    // The window handle is null until the native window exists, so show the widget's window first.
    QTest::mouseMove(widget->window()->windowHandle(), widget->mapTo(widget->window(), local));
}

struct Screen {
    // Declared before the view so that it is destroyed after it, as the view is built on these
    // services.
    FakeStudioServices services;
    std::unique_ptr<StudioView> view;

    explicit Screen(bool fixture = true, QSize size = QSize(1180, 740))
    {
        if (fixture)
            fixtureProject(services.model);
        // Tests rely on this order and on just one name containing "door".
        services.sounds = {sound(QStringLiteral("Old door creak"), 2.04), sound(QStringLiteral("Whoosh fast"), 0.96),
                           sound(QStringLiteral("Rain on a window"), 12.5), sound(QStringLiteral("Camera shutter"), 0.4)};
        view = std::make_unique<StudioView>(services);
        view->resize(size);
        view->show();
        // Handles the events pending after show, so tests start from a laid out screen.
        QApplication::processEvents();
    }
};

