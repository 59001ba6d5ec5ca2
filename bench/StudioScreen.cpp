// The Studio screen's drawing: a full repaint of the timeline for a one-hour project at the
// largest zoom, a ten-minute region clipped to the view, and what repaints while the playhead
// moves 60 times a second.
#include "Core/Studio/StudioModel.h"
#include "Views/Studio/FakeStudioServices.h"
#include "Views/Studio/StudioTimeline.h"
#include "Views/Studio/StudioView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>

namespace {

StudioModel::Clip clip(double offset, double length, double sourceDuration)
{
    StudioModel::Clip c;
    c.id = QUuid::createUuid();
    c.name = QStringLiteral("Region");
    c.source = QStringLiteral("/nowhere.wav");
    c.sourceDuration = sourceDuration;
    c.srcEnd = length;
    c.offset = offset;
    c.bins = QList<float>(600);
    for (int i = 0; i < 600; ++i)
        c.bins[i] = float(0.2 + 0.7 * std::abs(std::sin(i * 0.05)));
    return c;
}

// The screen at 1180 x 740 with `tracks` tracks of `count` regions of `length` seconds, one every
// `spacing` seconds, nothing selected, at a zoom, scrolled to a time.
struct Screen {
    FakeStudioServices services;
    StudioView view{services};
    Screen(int tracks, int count, double spacing, double length, double zoom = 110, double scrollTo = 0)
    {
        view.resize(1180, 740);
        view.show();
        StudioModel& m = services.model;
        for (int t = 0; t < tracks; ++t) {
            m.addTrack();
            for (int k = 0; k < count; ++k)
                m.appendClip(t, clip(spacing * k, length, std::max(length, spacing)));
        }
        m.setSelected(std::nullopt);
        m.setZoom(zoom);
        QApplication::processEvents();
        view.timeline()->setScrollX(scrollTo * zoom);
        QApplication::processEvents();
    }
};

// A one-hour project: 4 tracks of 60 one-minute regions, at 800 points a second, scrolled to the
// middle.
void BM_TimelineRepaintHourAtZoom800(benchmark::State& state)
{
    Screen s(4, 60, 60, 59.5, 800, 1800);
    for (auto _ : state)
        s.view.timeline()->repaint();
    state.counters["width"] = s.view.timeline()->width();
}
BENCHMARK(BM_TimelineRepaintHourAtZoom800)->Unit(benchmark::kMillisecond);

// One ten-minute region at 800 points a second (480,000 points wide), seen in the middle.
void BM_TimelineRepaintLongRegion(benchmark::State& state)
{
    Screen s(1, 1, 600, 600, 800, 300);
    for (auto _ : state)
        s.view.timeline()->repaint();
}
BENCHMARK(BM_TimelineRepaintLongRegion)->Unit(benchmark::kMillisecond);

// Counts what paints while the playhead moves 60 times a second with nothing selected: the
// share of the screen's area painted per frame and the widgets that painted.
class PaintCounter : public QObject {
public:
    std::map<QString, long long> area;
    long long total = 0;
    int events = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const QRect r = static_cast<QPaintEvent*>(event)->rect();
            const long long a = (long long)r.width() * r.height();
            area[QString::fromLatin1(watched->metaObject()->className())] += a;
            total += a;
            ++events;
        }
        return false;
    }
};

void BM_PlayingRepaints(benchmark::State& state)
{
    Screen s(3, 6, 4, 3.5);
    StudioModel& m = s.services.model;
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    double t = 0;
    int frames = 0;
    QElapsedTimer cpu;
    cpu.start();
    for (auto _ : state) {
        t += 1.0 / 60;
        m.seek(t);
        QApplication::processEvents();
        ++frames;
    }
    qApp->removeEventFilter(&counter);
    const double screen = 1180.0 * 740.0;
    state.counters["paintedShare"] = double(counter.total) / frames / screen;
    state.counters["paintEvents/frame"] = double(counter.events) / frames;
    state.counters["msPerFrame"] = double(cpu.nsecsElapsed()) / 1e6 / frames;
    QStringList who;
    for (const auto& [name, a] : counter.area)
        who << name + QStringLiteral(" ") + QString::number(double(a) / frames / screen, 'f', 4);
    state.SetLabel(who.join(QStringLiteral(", ")).toStdString());
}
BENCHMARK(BM_PlayingRepaints)->Iterations(120)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
