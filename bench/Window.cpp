// The main window: process start to the first painted window with a 5,000-sound library under
// Xvfb, and the library search while typing over 5,000 sounds including the list update
// (see bench/README.md). With VANTORELL_FIRST_PAINT_PROGRAMS set it times whole programs side by
// side instead (see sideBySide below).
#include "Views/Library/LibraryView.h"
#include "Views/Program/Xvfb.h"
#include "Views/Window/LibraryFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <vector>

namespace {

// A private home whose library folder holds an index of count sounds (the newest a real WAV, the
// rest empty stand-in files), and the environment that starts the program in it on display.
struct ProgramHome {
    ProgramHome(int count, const QString& display)
    {
        LibraryFixture::write(home.filePath(QStringLiteral("data/Vantorell/Library")), LibraryFixture::numbered(count), 1);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("VANTORELL_TRACE_START"), QStringLiteral("1"));
    }
    QTemporaryDir home;
    QProcessEnvironment env;
};

// One start of program: milliseconds from process start to "vantorell: first paint" on its
// standard output, and, when listed is asked for, to "vantorell: library listed" (-1 when the
// line did not come); the program is then ended. A paint of -1 means it never painted.
struct Start {
    double paint = -1;
    double listed = -1;
};

Start startOnce(const QString& program, const QProcessEnvironment& env, bool listed)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    Start start;
    QByteArray out;
    while (!out.contains("first paint") && p.waitForReadyRead(30000))
        out += p.readAllStandardOutput();
    if (out.contains("first paint"))
        start.paint = double(t.nsecsElapsed()) / 1e6;
    while (listed && start.paint >= 0 && !out.contains("library listed") && p.waitForReadyRead(10000))
        out += p.readAllStandardOutput();
    if (out.contains("library listed"))
        start.listed = double(t.nsecsElapsed()) / 1e6;
    ::kill(pid_t(p.processId()), SIGTERM);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return start;
}

Xvfb* display()
{
    static Xvfb x;
    static bool started = x.start();
    return started ? &x : nullptr;
}

// Process start to "vantorell: first paint" on standard output with a library of range(0) sounds;
// the program is then ended.
void BM_FirstPaint(benchmark::State& state)
{
    Xvfb* x = display();
    if (!x) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    ProgramHome home(int(state.range(0)), x->display());
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../vantorell");
    for (auto _ : state) {
        const Start start = startOnce(program, home.env, false);
        state.SetIterationTime(std::max(start.paint, 0.0) / 1e3);
        if (start.paint < 0)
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

// The longest the main thread is held while a library of range(0) sounds arrives from the pool
// and the library screen (list and editor) takes it in: the longest gap between two turns of a
// 1 ms timer, from the start of the read until 300 ms after the store said it was loaded (the
// newest sound opening in the editor included).
void BM_LibraryArrivalStall(benchmark::State& state)
{
    const QList<LibraryFixture::Sound> sounds = LibraryFixture::numbered(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        LibraryFixture::Model f{sounds, 1, LibraryStore::Opening::inBackground};
        LibraryView view(*f.model);
        view.resize(1180, 700);
        view.show();
        state.ResumeTiming();
        QElapsedTimer sinceTick;
        sinceTick.start();
        qint64 longest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
        tick.start(1);
        bool done = false;
        QObject::connect(&f.model->library(), &LibraryStore::loaded, [&] { QTimer::singleShot(300, [&] { done = true; }); });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(longest) / 1e3);
    }
}
BENCHMARK(BM_LibraryArrivalStall)->Arg(5000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Whole programs side by side, alternated: VANTORELL_FIRST_PAINT_PROGRAMS="name=path name=path ..."
// (a program named "bare" is a reference started without a library, once a round), sizes in
// VANTORELL_FIRST_PAINT_SIZES ("0,5000,50000"), rounds in VANTORELL_FIRST_PAINT_RUNS (10). Each
// program gets its own home per size and one start that is not counted (its first-run files and
// the disk cache); then each round starts every program once per size, the order turned by one
// program each round. Prints each program's median and range, and the ratios taken round by round.
int sideBySide()
{
    struct Program {
        QString name;
        QString path;
        bool listed = false;
    };
    std::vector<Program> programs;
    for (const QString& spec : qEnvironmentVariable("VANTORELL_FIRST_PAINT_PROGRAMS").split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = spec.indexOf(u'=');
        if (eq > 0)
            programs.push_back({spec.left(eq), spec.mid(eq + 1)});
    }
    QList<int> sizes;
    for (const QString& size : qEnvironmentVariable("VANTORELL_FIRST_PAINT_SIZES", QStringLiteral("0,5000,50000")).split(u','))
        sizes << size.toInt();
    const int rounds = qEnvironmentVariableIntValue("VANTORELL_FIRST_PAINT_RUNS") > 0
                           ? qEnvironmentVariableIntValue("VANTORELL_FIRST_PAINT_RUNS") : 10;
    Xvfb* x = display();
    if (programs.empty() || !x) {
        QTextStream(stderr) << "no programs, or Xvfb did not start\n";
        return 1;
    }
    const auto isBare = [](const Program& p) { return p.name == u"bare"; };
    const auto load = [] {
        QFile f(QStringLiteral("/proc/loadavg"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
    };
    QTextStream out(stdout);
    out << "load at start: " << load() << Qt::endl;

    // Homes, and the uncounted first starts (which also tell whether a program says when its
    // library is listed).
    std::map<std::pair<size_t, int>, std::unique_ptr<ProgramHome>> homes;
    for (size_t i = 0; i < programs.size(); ++i) {
        for (int size : sizes) {
            if (isBare(programs[i]) && size != sizes.first())
                continue;
            auto& home = homes[{i, size}];
            home = std::make_unique<ProgramHome>(isBare(programs[i]) ? 0 : size, x->display());
            const Start first = startOnce(programs[i].path, home->env, true);
            programs[i].listed = programs[i].listed || first.listed >= 0;
        }
    }
    // (program, size) -> one figure a round.
    std::map<std::pair<size_t, int>, std::vector<double>> paint, listed;
    for (int round = 0; round < rounds; ++round) {
        for (int size : sizes) {
            for (size_t k = 0; k < programs.size(); ++k) {
                const size_t i = (k + size_t(round)) % programs.size();
                if (isBare(programs[i]) && size != sizes.first())
                    continue;
                const Start s = startOnce(programs[i].path, homes[{i, size}]->env, programs[i].listed);
                paint[{i, size}].push_back(s.paint);
                listed[{i, size}].push_back(s.listed);
            }
        }
    }
    const auto summary = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        return QString::asprintf("%.0f [%.0f–%.0f]", median, v.front(), v.back());
    };
    const auto ratios = [](const std::vector<double>& a, const std::vector<double>& b) {
        std::vector<double> r;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            r.push_back(a[i] / b[i]);
        std::sort(r.begin(), r.end());
        const size_t n = r.size();
        const double median = n % 2 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2;
        return QString::asprintf("%.2f [%.2f–%.2f]", median, r.front(), r.back());
    };
    out << "load at end: " << load() << Qt::endl;
    out << "ms from process start, median [range] of " << rounds << " rounds" << Qt::endl;
    for (size_t i = 0; i < programs.size(); ++i) {
        for (int size : sizes) {
            if (!paint.count({i, size}))
                continue;
            out << programs[i].name << " " << (isBare(programs[i]) ? QStringLiteral("-") : QString::number(size))
                << " sounds: first paint " << summary(paint[{i, size}]);
            if (programs[i].listed)
                out << ", library listed " << summary(listed[{i, size}]);
            out << Qt::endl;
        }
    }
    out << "ratios, round by round, median [range]" << Qt::endl;
    const auto bare = std::find_if(programs.begin(), programs.end(), isBare);
    for (size_t i = 0; i < programs.size(); ++i) {
        if (isBare(programs[i]))
            continue;
        for (int size : sizes) {
            const auto& mine = paint[{i, size}];
            out << programs[i].name << " " << size << ":";
            if (i > 0 && !isBare(programs[0]))
                out << " /" << programs[0].name << " " << ratios(mine, paint[{0, size}]);
            if (size != sizes.first())
                out << " /own " << sizes.first() << " " << ratios(mine, paint[{i, sizes.first()}]);
            if (bare != programs.end())
                out << " /bare " << ratios(mine, paint[{size_t(bare - programs.begin()), sizes.first()}]);
            out << Qt::endl;
        }
    }
    return 0;
}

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
    if (qEnvironmentVariableIsSet("VANTORELL_FIRST_PAINT_PROGRAMS"))
        return sideBySide();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
