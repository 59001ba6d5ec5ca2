#pragma once

#include "Audio/EffectSettings.h"

#include <QWidget>

#include <functional>

class FCPButton;
class QLabel;
class QSlider;
class Toggle;

// The effects of one region: voice, speed, volume, pitch, fades, echo, reverb, reverse and Reset.
// Every control writes the whole settings at once through `write`; nothing is kept here.
class StudioEffectControls : public QWidget {
    Q_OBJECT
public:
    using Read = std::function<EffectSettings()>;
    using Write = std::function<void(const EffectSettings&)>;

    StudioEffectControls(Read read, Write write, double maxFade, QWidget* parent = nullptr);

    // Shows the settings as they are now, with a new fade limit; writes nothing.
    void refresh(double maxFade);

    // The texts of the header lines, for the speed of 1.41 "1.4×" and so on.
    static QString speedText(double speed);
    static QString percentText(double amount);
    static QString voiceTitle(VoiceStyle voice);
    // The speed a position of the logarithmic slider writes (-2 ... 2 gives 0.25 ... 4).
    static double speedAt(double position);

    // For tests: the header value of a slider block by its title ("Volume", "Speed", "Voice", ...).
    QString valueText(const QString& title) const;
    FCPButton* resetButton() const { return reset_; }
    QList<FCPButton*> voiceButtons() const { return voices_; }
    QList<FCPButton*> speedButtons() const { return speeds_; }
    QSlider* slider(const QString& title) const;

private:
    struct Block {
        QString title;
        QLabel* value;
        QSlider* slider;
    };
    void change(const std::function<void(EffectSettings&)>& edit);
    // A slider block of one field from low to high (a fade's to the fade limit); its keys move it
    // by marks of 1/perUnit, as text shows the value.
    QSlider* addSlider(class QVBoxLayout* layout, const QString& title, double low, double high,
                       double EffectSettings::*field, int perUnit, std::function<QString(double)> text);
    // Writes edit's change to the settings, if it changes anything.
    void step(const std::function<void(EffectSettings&)>& edit);

    Read read_;
    Write write_;
    double maxFade_;
    bool syncing_ = false;
    QList<Block> blocks_;
    QList<FCPButton*> voices_;
    QList<FCPButton*> speeds_;
    Toggle* reverse_ = nullptr;
    FCPButton* reset_ = nullptr;
};
