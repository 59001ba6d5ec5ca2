#pragma once

#include "Core/Studio/StudioModel.h"

#include <QUuid>

// Builds Studio projects for tests: clips are placed on given tracks, creating tracks as needed.
namespace StudioTest {

inline StudioModel::Clip clip(double offset, double srcStart, double srcEnd, double speed = 1,
                              double sourceDuration = 10, const QString& source = QStringLiteral("/nowhere.wav"))
{
    StudioModel::Clip c;
    c.id = QUuid::createUuid();
    c.name = QStringLiteral("Clip");
    c.source = source;
    c.sourceDuration = sourceDuration;
    c.srcStart = srcStart;
    c.srcEnd = srcEnd;
    c.offset = offset;
    c.fx.speed = speed;
    return c;
}

// Puts c on track index `track` (adding tracks up to it) and returns its id. The selection is
// left as it was; addTrack() leaves undo steps, so tests count steps relative to a start.
inline QUuid place(StudioModel& model, int track, const StudioModel::Clip& c)
{
    const auto selected = model.selected();
    const auto also = model.also();
    while (model.tracks().size() <= track)
        model.addTrack();
    model.appendClip(track, c);
    model.setSelected(selected);
    model.setAlso(also);
    return c.id;
}

} // namespace StudioTest
