// Time from arming Gemini's page to the bridge holding the media, for a 2 MB blob the page hands
// to URL.createObjectURL: the bootstrap's read as base64, the message over the web channel and
// the bridge's decoding.
#include "AI/GeminiBridge.h"
#include "Views/WebEngine/WebEnginePageHost.h"
#include "support/Coro.h"
#include "support/FakeHttpServer.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include <cstdlib>

// Forwards to the bridge's own wait, which lets the benchmark start waiting first and trigger the
// page separately.
struct GeminiBridgeInternals {
    static QCoro::Task<GeminiBridge::Media> waitForMedia(GeminiBridge& b, double timeout)
    {
        return b.waitForMedia(timeout);
    }
};

namespace {

// The profile directory is declared first because the path of defaults is built from it, and
// members are initialised in declaration order.
struct Setup {
    QTemporaryDir profile;
    FakeHttpServer gemini;
    PageHost* host = nullptr;
    std::unique_ptr<GeminiBridge> bridge;
    UserDefaults defaults{profile.path() + QStringLiteral("/defaults.ini")};

    Setup()
    {
        gemini.on("GET", "/app",
                  FakeHttpServer::Response::bytes("<!doctype html><html><body>Gemini</body></html>", "text/html"));
        auto h = std::make_unique<WebEnginePageHost>(profile.path() + QStringLiteral("/web"));
        // Kept as a plain pointer before ownership moves to the bridge, so it is usable only while
        // the bridge lives.
        host = h.get();
        bridge = std::make_unique<GeminiBridge>(std::move(h), defaults);
        bridge->setStartURL(gemini.url("/app"));
        bool ended = false;
        // Connected before load() so the signal can't be missed. The loop below keeps events
        // running and has no time limit.
        QObject::connect(host, &PageHost::loadEnded, [&] { ended = true; });
        host->load(gemini.url("/app"));
        while (!ended)
            QTest::qWait(10);
    }
};

void BM_ArmToMedia2MB(benchmark::State& state)
{
    Setup setup;
    // Arming and blob creation share one script, in that order. The bytes count 0 to 250 and
    // repeat, and filling all 2,097,152 of them is part of the measured time.
    const QString produce = QStringLiteral(
        "window.__vt.arm(); var a = new Uint8Array(2 * 1024 * 1024); for (var i = 0; i < a.length; i++) "
        "a[i] = i % 251; URL.createObjectURL(new Blob([a], {type: 'audio/mpeg'})); 'ok'");
    for (auto _ : state) {
        // The wait is started before the script is sent, so media can't arrive with nobody waiting
        // for it.
        auto wait = GeminiBridgeInternals::waitForMedia(*setup.bridge, 60);
        setup.host->runScript(produce, [](PageHost::ScriptResult) {});
        const auto media = await(std::move(wait));
        if (media.data.size() != 2 * 1024 * 1024)
            state.SkipWithError("wrong size");
    }
}
// Wall time is used because the page's share of the work runs in Chromium's own processes, which
// this thread's CPU time would leave out.
BENCHMARK(BM_ArmToMedia2MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // Chromium won't start as root with its sandbox on. The final 0 keeps a value already set in
    // the environment.
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt WebEngine needs shared OpenGL contexts, and the attribute only takes effect when set
    // before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
