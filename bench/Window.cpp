// The main window: process start to the first painted window with a 5,000-sound library under
// Xvfb, and the library search while typing over 5,000 sounds including the list update
// (see bench/README.md).
#include "Views/Library/LibraryView.h"
#include "Views/Program/Xvfb.h"
#include "Views/Window/LibraryFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <csignal>

namespace {

// Process start to "vantorell: first paint" on standard output with a library of range(0) sounds;
// the program is then ended.
void BM_FirstPaint(benchmark::State& state)
{
    static Xvfb x;
    static bool started = x.start();
    if (!started) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    QTemporaryDir home;
    LibraryFixture::write(home.filePath(QStringLiteral("data/Vantorell/Library")),
                          LibraryFixture::numbered(int(state.range(0))), 1);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../vantorell");
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(program, {});
        QByteArray out;
        while (!out.contains("first paint") && p.waitForReadyRead(30000))
            out += p.readAllStandardOutput();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(30000);
        if (!out.contains("first paint"))
            state.SkipWithError("no first paint");
    }
}
BENCHMARK(BM_FirstPaint)->Arg(0)->Arg(5000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One keystroke of "thunder roll" typed into the search field, with the list updated, over the
// given number of sounds.
void BM_LibrarySearchKeystroke(benchmark::State& state)
{
    LibraryFixture::Model f{LibraryFixture::numbered(int(state.range(0))), 0};
    LibraryView::Hooks hooks;
    hooks.clock = &f.clock;
    hooks.makeEditor = [](QWidget* parent) { return new QWidget(parent); };
    hooks.modelAvailable = []() -> QCoro::Task<bool> { co_return false; };
    LibraryView view(*f.model, hooks);
    view.resize(900, 700);
    view.show();
    const QString text = QStringLiteral("thunder roll");
    int i = 0;
    for (auto _ : state) {
        const QString query = text.left(i % text.size() + 1);
        view.setQuery(query);
        view.list()->viewport()->repaint();
        ++i;
    }
}
BENCHMARK(BM_LibrarySearchKeystroke)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
