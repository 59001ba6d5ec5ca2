#pragma once

#include "Core/Editor/EditorFakes.h"
#include "Views/Style/AppPalette.h"
#include "Views/Style/ThemeStore.h"
#include "Views/Window/Ink.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>

// Loudness like speech and music: phrases with a slow swell and fast flutter, in 10 ms hops.
inline AudioAnalysis musicalAnalysis(double seconds)
{
    AudioAnalysis analysis;
    analysis.duration = seconds;
    analysis.sampleRate = 48000;
    analysis.hopSeconds = 0.01;
    const int hops = int(seconds * 100);
    quint32 seed = 7;
    for (int i = 0; i < hops; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double t = i * 0.01;
        const double phrase = std::fmod(t, 7.3) < 5.1 ? 1.0 : 0.08;
        const double swell = 0.55 + 0.45 * std::sin(t * 0.9) * std::sin(t * 0.23);
        const double flutter = 0.6 + 0.4 * double(seed >> 8) / double(1u << 24);
        const float peak = float(std::clamp(phrase * swell * flutter, 0.0, 1.0));
        analysis.peak.append(peak);
        analysis.rms.append(peak * 0.6f);
    }
    return analysis;
}

inline QString screenshotFolder()
{
    const QString folder =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
    QDir().mkpath(folder);
    return folder;
}

// Grabs the widget on a window background in light and dark, as <name>-light.png and -dark.png.
inline void writeScreenshots(QWidget& widget, const QString& name)
{
    for (bool dark : {false, true}) {
        const QPalette palette = AppPalette::make(dark, ThemeStore::shared().theme());
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
        QCoreApplication::processEvents();
        const QImage image = widget.grab().toImage();
        const QString file = screenshotFolder() + QLatin1Char('/') + name + (dark ? "-dark.png" : "-light.png");
        EXPECT_TRUE(image.save(file)) << qPrintable(file);
    }
}

// The centre of a slider's handle, in its own coordinates.
inline QPoint handleCentre(QSlider* slider) { return Ink::sliderPart(slider, QStyle::SC_SliderHandle).center(); }

// The program's look for as long as it lives: the application's palette follows the shared theme
// store as the program sets it up at start (made before the widgets, which take their style then).
// Afterwards the store, the palette, the style attribute and the store's connections are put back.
class ProgramLook {
public:
    ProgramLook()
        : theme_(ThemeStore::shared().themeID())
        , appearance_(ThemeStore::shared().appearance())
        , palette_(QApplication::palette())
        , propagation_(QCoreApplication::testAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles))
    {
        AppPalette::follow(ThemeStore::shared());
    }
    ~ProgramLook()
    {
        ThemeStore& store = ThemeStore::shared();
        QObject::disconnect(&store, nullptr, qApp, nullptr);
        store.setThemeID(theme_);
        store.setAppearance(appearance_);
        QApplication::setPalette(palette_);
        QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, propagation_);
    }
    ProgramLook(const ProgramLook&) = delete;
    ProgramLook& operator=(const ProgramLook&) = delete;

    // Grabs the widget in two themes (aurora, sunset), light and dark, as <name>-<theme>-light.png
    // and -dark.png.
    void screenshots(QWidget& widget, const QString& name) const
    {
        ThemeStore& store = ThemeStore::shared();
        for (const QString& theme : {QStringLiteral("aurora"), QStringLiteral("sunset")}) {
            store.setThemeID(theme);
            for (bool dark : {false, true}) {
                store.setAppearance(dark ? Appearance::dark : Appearance::light);
                QCoreApplication::processEvents();
                const QString file = screenshotFolder() + QLatin1Char('/') + name + QLatin1Char('-') + theme
                                     + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
                EXPECT_TRUE(widget.grab().toImage().save(file)) << qPrintable(file);
            }
        }
    }

private:
    QString theme_;
    Appearance appearance_;
    QPalette palette_;
    bool propagation_;
};

// Turns the wheel over target at local through its window, as the platform does: the event is
// spontaneous, so Qt hands what a widget ignores on to its parents. A trackpad sends pixels with
// its scroll phases; the time stamp is the platform's clock, in milliseconds.
inline void wheelOver(QWidget* target, QPoint local, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      Qt::ScrollPhase phase = Qt::NoScrollPhase, quint64 timestamp = 0)
{
    QWidget* window = target->window();
    const QPointF at = target->mapTo(window, QPointF(local));
    const QPoint pixels = phase == Qt::NoScrollPhase ? QPoint() : angle / 4;
    QWheelEvent event(at, target->mapToGlobal(QPointF(local)), pixels, angle, Qt::NoButton, modifiers, phase, false);
    event.setTimestamp(timestamp);
    // sendEvent() would mark it as sent by the program; QTest's own key events go this way too.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QCoreApplication::instance()->notify(window->windowHandle(), &event);
}

// A hand scrolling in flicks of a few wheel events each, resting between them. Its clock is the
// events' time stamps (no real waits); with phases, each flick begins and ends as on a trackpad.
struct WheelHand {
    bool phases = false;
    quint64 restMs = 700;
    quint64 now = 10000;

    void flick(QWidget* target, QPoint local, QPoint angle, int events = 3)
    {
        if (phases)
            wheelOver(target, local, QPoint(), Qt::NoModifier, Qt::ScrollBegin, now);
        for (int i = 0; i < events; ++i) {
            now += 16;
            wheelOver(target, local, angle, Qt::NoModifier, phases ? Qt::ScrollUpdate : Qt::NoScrollPhase, now);
        }
        if (phases)
            wheelOver(target, local, QPoint(), Qt::NoModifier, Qt::ScrollEnd, now + 16);
        now += 16 + restMs;
    }
};
