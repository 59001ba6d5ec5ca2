#pragma once

#include "Audio/SmartCutter.h"
#include "Core/Library/SoundItem.h"
#include "Views/Editor/NameField.h"
#include "Views/KeyMonitor.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppModel;
class EditorModel;
class FlowLayout;
class GlassButton;
class GlassCard;
class QLabel;
class QStackedWidget;
class SegmentedControl;
class SymbolLabel;
class Workspace;

// The editor of the selected sound: its name and naming suggestion, the waveform card, the
// suggested parts, the tools, the drag tile, the action buttons and the provenance line; the
// panel of several selected sounds; or an empty state. While shown it plays and stops with the
// space bar and ends a name edit with Escape.
class EditorView : public QWidget {
    Q_OBJECT
public:
    enum class Tool { sound, voice };
    static QString toString(Tool tool);
    static std::optional<Tool> toolFromString(const QString& raw);

    // The pieces built elsewhere; each has a simple default.
    struct Hooks {
        std::function<QWidget*(EditorModel& editor, QWidget* parent)> makeWaveform;
        // The effect controls in one column; maxFade gives the longest fade allowed now.
        std::function<QWidget*(EditorModel& editor, std::function<double()> maxFade, QWidget* parent)> makeEffects;
        std::function<QWidget*(EditorModel& editor, QWidget* parent)> makeVoices;
        Workspace* workspace = nullptr;
    };

    explicit EditorView(AppModel& model, QWidget* parent = nullptr);
    EditorView(AppModel& model, Hooks hooks, QWidget* parent = nullptr);
    ~EditorView() override;

    // "Best match", "Whole sound" or "Option n" (n = index + 1, index counting the chips before it
    // but not a "Whole sound" one), with " · label" when the part has a label.
    static QString title(const CutCandidate& candidate, int index);
    // Whether the row of suggested parts shows.
    static bool showsSuggestions(const QList<CutCandidate>& candidates, double duration);
    // The longest fade for a selection from start to end.
    static double maxFade(double start, double end);
    // Whether a licence asks for credit (CC BY and CC BY-SA, in any case).
    static bool needsCredit(const QString& license);
    // The page address worth a "Source" link: http or https with a host.
    static std::optional<QUrl> sourceLink(const std::optional<QString>& pageURL);
    // The handler of the key monitor: true when the press was used.
    bool handleKey(QKeyEvent* event);

    Tool tool() const { return tool_; }
    void setTool(Tool tool);
    // What shows now: "multi", "empty" or "single".
    QString page() const;
    NameField* nameField() const { return nameField_; }
    QWidget* suggestionLine() const { return suggestionLine_; }
    QString suggestionForm() const; // "suggest", "unknown" or "use"
    QList<QAbstractButton*> suggestionChips() const;
    QString readout() const;
    QString addTitle() const;
    QString saveTitle() const;
    QString dragTitle() const;
    QString dragSubtitle() const;
    QWidget* provenance() const { return provenance_; }
    QString provenanceText() const;
    QAbstractButton* copyCreditButton() const;
    QAbstractButton* sourceButton() const;
    QWidget* multiPanel() const { return multiPanel_; }
    QStringList multiRows() const;
    QString multiMoreText() const;
    QList<GlassButton*> actionButtons() const;
    QList<GlassButton*> multiButtons() const;
    GlassButton* playButton() const { return play_; }
    QWidget* dragTile() const { return dragTile_; }
    KeyMonitor& keys() { return keys_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The single-sound page and its panels, top to bottom; each builder lives beside the refresh of its panel.
    void buildSingle();
    QWidget* buildHeader(QWidget* page);
    QWidget* buildWaveCard(QWidget* page);
    QWidget* buildSuggestions(QWidget* page);
    QWidget* buildTools(QWidget* page);
    QWidget* buildDragTile(QWidget* page);
    QLayout* buildActions(QWidget* page);
    void refreshPage();
    void openItem();
    void refreshSuggestionLine();
    void refreshCard();
    void refreshChips();
    void refreshTools();
    void refreshActions();
    void refreshProvenance();
    void refreshMulti();
    void clearLayout(QLayout* layout);
    std::optional<SoundItem> openItemCopy() const;
    QString editorName() const;

    AppModel& model_;
    EditorModel& editor_;
    Hooks hooks_;
    Tool tool_ = Tool::sound;
    KeyMonitor keys_;

    QStackedWidget* pages_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QWidget* singlePage_ = nullptr;
    QWidget* singleScroller_ = nullptr;
    QWidget* multiPage_ = nullptr;
    QWidget* multiPanel_ = nullptr;

    QWidget* header_ = nullptr;
    QPointer<NameField> nameField_;
    QWidget* suggestionLine_ = nullptr;
    QString suggestionForm_;
    GlassButton* play_ = nullptr;
    GlassButton* loop_ = nullptr;
    QLabel* readoutMain_ = nullptr;
    QLabel* readoutDetail_ = nullptr;
    QLabel* loadError_ = nullptr;
    QWidget* suggestions_ = nullptr;
    FlowLayout* chips_ = nullptr;
    SegmentedControl* toolPicker_ = nullptr;
    QWidget* changesDot_ = nullptr;
    QLabel* toolHint_ = nullptr;
    QStackedWidget* toolStack_ = nullptr;
    QWidget* dragTile_ = nullptr;
    QLabel* dragTitle_ = nullptr;
    QLabel* dragSubtitle_ = nullptr;
    GlassButton* add_ = nullptr;
    GlassButton* save_ = nullptr;
    GlassButton* studio_ = nullptr;
    QWidget* provenance_ = nullptr;
    std::optional<QUuid> openID_;
};
