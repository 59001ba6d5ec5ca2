// Drawing costs of the editor's views: one frame of the waveform editor at 1180 pt for a
// 10-minute sound at zoom 64 (the visible part, as a scroll or a zoom exposes it, and the strip a
// hover move exposes), and 300 list rows of small waveforms.
#include "Core/Editor/EditorModel.h"
#include "Platform/Async.h"
#include "Views/Editor/ViewFixtures.h"
#include "Views/Editor/WavePieces.h"
#include "Views/Editor/WaveformEditor.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

struct Screen {
    ManualClock clock;
    std::unique_ptr<EditorModel> editor;
    std::unique_ptr<WaveformEditor> view;

    Screen()
    {
        EditorModel::Services services;
        services.analyze = [](const QString&) { return musicalAnalysis(600); };
        services.classify = [](const QString&, double, double, int) { return QList<HeardLabel>{}; };
        services.output = [this] { return std::make_unique<ClockAudioOutput>(clock); };
        services.clock = &clock;
        editor = std::make_unique<EditorModel>(services);
        SoundItem item;
        item.id = QUuid::createUuid();
        item.duration = 600;
        editor->load(item, QStringLiteral("/nonexistent/ten-minutes.mp3"));
        if (!QTest::qWaitFor([&] { return editor->analysis().isReady(); }, 20000))
            qFatal("no analysis");
        view = std::make_unique<WaveformEditor>(*editor);
        view->resize(1180, 240);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            qFatal("not shown");
        editor->setRange(290.0, 293.5);
        view->zoomToSelection();
        QCoreApplication::processEvents();
    }
};

// The whole visible part of the wave and ruler at zoom 64, at the screen's pixel ratio (run with
// QT_SCALE_FACTOR=2 for a screen of two device pixels a point).
void BM_WaveformVisibleFrameZoom64(benchmark::State& state)
{
    Screen screen;
    QWidget* wave = screen.view->wave();
    const qreal ratio = wave->devicePixelRatioF();
    const QRect visible(int(screen.view->scrollX()), 0, int(screen.view->viewport()), wave->height());
    QImage image(visible.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        wave->render(&image, QPoint(), QRegion(visible), QWidget::DrawChildren);
    }
    state.counters["zoom"] = screen.view->zoom();
    state.counters["contentWidth"] = wave->width();
    state.counters["ratio"] = ratio;
}
BENCHMARK(BM_WaveformVisibleFrameZoom64)->Unit(benchmark::kMillisecond);
// The same, with the CPU time of the whole process (the raster engine's pool threads included).
BENCHMARK(BM_WaveformVisibleFrameZoom64)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// What a hover move repaints: the mark's strip.
void BM_WaveformHoverStrip(benchmark::State& state)
{
    Screen screen;
    QWidget* wave = screen.view->wave();
    const int x = int(screen.view->scrollX()) + 600;
    screen.view->hover().setX(x);
    const QRect strip(x - 4, 0, 90, 30);
    QImage image(strip.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        wave->render(&image, QPoint(), QRegion(strip), QWidget::DrawChildren);
    }
}
BENCHMARK(BM_WaveformHoverStrip)->Unit(benchmark::kMicrosecond);

// 300 rows of 48 bins at 64 x 20 pt, as a list paints them.
void BM_MiniWaveform300Rows(benchmark::State& state)
{
    QList<float> bins;
    for (int i = 0; i < 48; ++i)
        bins.append(float(0.15 + 0.8 * std::abs(std::sin(i * 0.37))));
    QImage image(64, 20 * 300, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (int row = 0; row < 300; ++row)
            MiniWaveform::paint(painter, QRectF(0, row * 20, 64, 20), bins, QColor(90, 120, 250));
    }
}
BENCHMARK(BM_MiniWaveform300Rows)->Unit(benchmark::kMillisecond);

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
    Async::pool()->waitForDone();
    return 0;
}
