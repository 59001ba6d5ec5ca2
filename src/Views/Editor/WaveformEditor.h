#pragma once

#include "Views/Editor/WavePieces.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

class EditorModel;
class GlassButton;
class QLineEdit;
class SkimTracker;
class WaveContent;

// The picture of the open sound where the user selects the part to keep: loudness bars over the
// whole sound with the selection in the theme gradient, a time ruler, the cursor, the playhead, a
// hover line with its time and two handles that move the selection's ends. Underneath, zoom
// buttons and the start and end typed in the user's locale. Zooms from the whole sound up to 64
// times wider; while playing it scrolls to keep the playhead in sight. All sound state lives in
// the editor model; this view keeps only its zoom, scroll offset and hover.
class WaveformEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr double zoomOutFactor = 0.625;
    static constexpr double zoomInFactor = 1.6;
    static constexpr int blockHeight = 172;
    static constexpr int waveHeight = 150;
    static constexpr int rulerHeight = 20;
    static constexpr int handleWidth = 26;
    static constexpr double handleListenDelay = 0.4;
    // The narrowest a time field gets; a longer sound widens both to its length's text.
    static constexpr int timeFieldWidth = 58;

    explicit WaveformEditor(EditorModel& editor, double minLength = 0.03, QWidget* parent = nullptr);
    ~WaveformEditor() override;

    double zoom() const { return zoom_; }
    qreal scrollX() const;
    qreal viewport() const;
    WaveHover& hover() { return hover_; }
    double minLength() const { return minLength_; }

    // Multiplies the zoom around content x, keeping the time under x in place on screen.
    void zoomBy(double factor, qreal x);
    // Makes the selection fill about 80 % of the view, centred.
    void zoomToSelection();
    // Zoom 1 at the start.
    void showWholeSound();

    // The parts, for tests and benchmarks.
    QWidget* wave() const;
    QWidget* startHandle() const;
    QWidget* endHandle() const;
    QLineEdit* startField() const { return startField_; }
    QLineEdit* endField() const { return endField_; }
    QScrollArea* scrollArea() const { return scroll_; }
    GlassButton* zoomOutButton() const { return zoomOut_; }
    GlassButton* zoomInButton() const { return zoomIn_; }
    GlassButton* zoomToSelectionButton() const { return zoomSelection_; }
    GlassButton* showWholeButton() const { return showWhole_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutContent();
    void scrollTo(qreal x);
    void refreshFields();
    void refreshButtons();
    void followPlayhead();
    QWidget* timeField(const QString& label, QLineEdit*& field, bool isStart);

    EditorModel& editor_;
    double minLength_;
    double zoom_ = 1.0;
    WaveHover hover_;
    QScrollArea* scroll_ = nullptr;
    WaveContent* content_ = nullptr;
    SkimTracker* tracker_ = nullptr;
    GlassButton* zoomOut_ = nullptr;
    GlassButton* zoomIn_ = nullptr;
    GlassButton* zoomSelection_ = nullptr;
    GlassButton* showWhole_ = nullptr;
    QLineEdit* startField_ = nullptr;
    QLineEdit* endField_ = nullptr;
};
