#pragma once

#include "Audio/EffectRenderer.h"
#include "Core/Editor/EditorModel.h"
#include "Platform/Async.h"
#include "Platform/AudioOutput.h"
#include "Platform/Clock.h"
#include "support/AudioFixtures.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// Stand-ins for the analyser, the classifier and the renderer, called on pool threads. A gate keeps
// a call waiting until the test opens it, so tests decide the order in which background work ends.
struct FakeServices {
    struct Call {
        QString path;
        double start;
        double end;
        int top;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::map<QString, bool> gates; // path -> open; absent means open
    bool labellingOpen = true;
    std::map<QString, AudioAnalysis> analyses;
    // Top label for a part's range (labelling); the selection's labels (listening).
    std::function<QList<HeardLabel>(double start, double end)> partLabel;
    QList<HeardLabel> selectionLabels{{QStringLiteral("dog"), 0.8}};
    std::vector<Call> calls;
    std::function<AudioBuffer(double start, double end, const EffectSettings&)> render;
    int renders = 0;
    qint64 renderBlock = 256;

    void close(const QString& path)
    {
        std::lock_guard lock(mutex);
        gates[path] = false;
    }
    void open(const QString& path)
    {
        std::lock_guard lock(mutex);
        gates[path] = true;
        changed.notify_all();
    }
    void setLabellingOpen(bool open)
    {
        std::lock_guard lock(mutex);
        labellingOpen = open;
        changed.notify_all();
    }
    int selectionCalls()
    {
        std::lock_guard lock(mutex);
        return int(std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.top == 6; }));
    }
    std::vector<Call> callsCopy()
    {
        std::lock_guard lock(mutex);
        return calls;
    }
};

inline EditorModel::Services makeServices(std::shared_ptr<FakeServices> fakes, Clock* clock)
{
    EditorModel::Services services;
    services.analyze = [fakes](const QString& path) {
        std::unique_lock lock(fakes->mutex);
        fakes->changed.wait(lock, [&] {
            auto gate = fakes->gates.find(path);
            return gate == fakes->gates.end() || gate->second;
        });
        auto found = fakes->analyses.find(path);
        if (found == fakes->analyses.end())
            throw AudioAnalyzer::AnalysisError();
        return found->second;
    };
    services.classify = [fakes](const QString& path, double start, double end, int top) {
        std::function<QList<HeardLabel>(double, double)> partLabel;
        QList<HeardLabel> selection;
        {
            std::unique_lock lock(fakes->mutex);
            fakes->calls.push_back({path, start, end, top});
            if (top == 1)
                fakes->changed.wait(lock, [&] { return fakes->labellingOpen; });
            partLabel = fakes->partLabel;
            selection = fakes->selectionLabels;
        }
        if (top == 1)
            return partLabel ? partLabel(start, end) : QList<HeardLabel>{};
        return selection;
    };
    services.render = [fakes](const QString&, double start, double end, const EffectSettings& fx,
                              const EditorModel::RenderTake& take) {
        std::function<AudioBuffer(double, double, const EffectSettings&)> render;
        {
            std::unique_lock lock(fakes->mutex);
            ++fakes->renders;
            fakes->changed.wait(lock, [&] {
                auto gate = fakes->gates.find(QStringLiteral("render"));
                return gate == fakes->gates.end() || gate->second;
            });
            render = fakes->render;
        }
        if (!render)
            throw EffectRenderer::RenderError::empty();
        AudioBuffer result = render(start, end, fx);
        // Handed on in blocks, as the real renderer does.
        for (qint64 at = 0; at < result.frameLength(); at += fakes->renderBlock) {
            take(result, at, std::min(fakes->renderBlock, result.frameLength() - at));
            if (at == 0) { // the gate "render-rest" holds the blocks after the first
                std::unique_lock lock(fakes->mutex);
                fakes->changed.wait(lock, [&] {
                    auto gate = fakes->gates.find(QStringLiteral("render-rest"));
                    return gate == fakes->gates.end() || gate->second;
                });
            }
        }
        return result;
    };
    services.output = [clock] { return std::make_unique<ClockAudioOutput>(*clock); };
    services.clock = clock;
    return services;
}

// A buffer of silence of the given length at 1 kHz, enough for positions to be checked.
inline AudioBuffer silentBuffer(double seconds, int rate = 1000)
{
    const qint64 frames = qint64(seconds * rate);
    AudioBuffer buffer(2, rate, frames);
    buffer.setFrameLength(frames);
    for (int c = 0; c < 2; ++c)
        std::fill(buffer.channel(c), buffer.channel(c) + frames, 0.0f);
    return buffer;
}

// An envelope of 10 ms hops: quiet, with loud bursts at the given seconds (each 0.3 s long).
inline AudioAnalysis burstsAnalysis(double duration, const std::vector<std::pair<double, float>>& bursts)
{
    AudioAnalysis analysis;
    analysis.duration = duration;
    analysis.sampleRate = 48000;
    analysis.hopSeconds = 0.01;
    const int hops = int(duration / 0.01);
    for (int i = 0; i < hops; ++i) {
        float level = 0.0005f;
        for (const auto& [at, amplitude] : bursts)
            if (i * 0.01 >= at && i * 0.01 < at + 0.3)
                level = amplitude;
        analysis.rms.append(level * 0.7f);
        analysis.peak.append(level);
    }
    analysis.descriptors = {QStringLiteral("medium")};
    return analysis;
}

class EditorModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A real 12 s file for the file player; the fakes never read it.
        file = AudioFixtures::tone(dir.path(), 8000, 2, 12 * 8000);
        editor = std::make_unique<EditorModel>(makeServices(fakes, &clock));
    }

    void TearDown() override
    {
        fakes->setLabellingOpen(true);
        {
            std::lock_guard lock(fakes->mutex);
            for (auto& gate : fakes->gates)
                gate.second = true;
            fakes->changed.notify_all();
        }
        editor.reset();
        Async::pool()->waitForDone();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    SoundItem item(double duration = 12, QStringList descriptors = {})
    {
        SoundItem sound;
        sound.id = QUuid::createUuid();
        sound.name = QStringLiteral("Sound");
        sound.duration = duration;
        sound.descriptors = std::move(descriptors);
        return sound;
    }

    // Opens the file with an analysis that fails at once, so the editor holds only the item's
    // length (and the file player).
    void openWithoutAnalysis(double duration)
    {
        editor->load(item(duration), file);
        ASSERT_TRUE(waitUntil([&] { return editor->analysis().isIdle() && editor->player()->isLoaded(); }, 60000));
    }

    // Opens the 12 s file with three bursts, waits for its analysis and labelling.
    void openAnalysed()
    {
        fakes->analyses[file] = burstsAnalysis(12, {{1.0, 0.9f}, {5.0, 0.5f}, {9.0, 0.3f}});
        editor->load(item(), file);
        ASSERT_TRUE(waitUntil([&] { return editor->analysis().isReady() && !editor->isListening(); }, 60000));
        ASSERT_TRUE(waitUntil([&] { return editor->player()->isLoaded(); }, 60000));
    }

    QTemporaryDir dir;
    QString file;
    ManualClock clock;
    std::shared_ptr<FakeServices> fakes = std::make_shared<FakeServices>();
    std::unique_ptr<EditorModel> editor;
};
