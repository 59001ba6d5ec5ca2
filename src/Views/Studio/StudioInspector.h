#pragma once

#include "Core/Studio/StudioModel.h"

#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>

class FCPButton;
class QLabel;
class QStackedWidget;
class StudioEffectControls;
class Toggle;

// A seconds field: three decimals in the user's locale, as wide as the inspector makes it; on
// Return or when it loses the focus the text is read back in that locale and handed on for the
// clip that was shown when editing began. It is a Tab stop as well as a click target (the
// inspector rings its whole row).
class StudioNumberField : public QLineEdit {
    Q_OBJECT
public:
    using Commit = std::function<void(const QUuid& clip, double value)>;
    // The narrowest the field gets: short times keep this width.
    static constexpr int leastWidth = 76;

    explicit StudioNumberField(Commit commit, QWidget* parent = nullptr);

    // Shows a clip's value (left alone while the user is typing in the field).
    void show(const QUuid& clip, double value);
    static QString format(double value);
    static std::optional<double> parse(const QString& text);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void commit();
    Commit commit_;
    QUuid shownClip_;
    double shownValue_ = 0;
    QUuid editingClip_;
};

// The Studio's left panel: the region in focus with its timing and effects, a summary with
// commands for several selected regions, or tips when there is no region.
class StudioInspector : public QWidget {
    Q_OBJECT
public:
    enum class Face { empty, single, several };

    explicit StudioInspector(StudioModel& studio, QWidget* parent = nullptr);

    Face face() const { return face_; }
    QString title() const;
    // How many times the shown content has been brought up to date (for tests and benchmarks).
    int refreshCount() const { return refreshes_; }

    // The pieces, for tests.
    QLineEdit* nameField() const { return name_; }
    StudioNumberField* startsField() const { return starts_; }
    StudioNumberField* sourceInField() const { return sourceIn_; }
    StudioNumberField* sourceOutField() const { return sourceOut_; }
    QString lastsText() const;
    Toggle* soundSwitch() const { return sound_; }
    StudioEffectControls* effects() const { return effects_; }
    FCPButton* deleteButton() const { return delete_; }
    FCPButton* deselectButton() const { return deselect_; }
    FCPButton* duplicateButton() const { return duplicate_; }
    FCPButton* soundButton() const { return soundAll_; }
    QString summaryText() const;

    // Half the region's length, at least 0.1 s.
    static double maxFade(const StudioModel::Clip& clip);

    // As wide as the face shown needs, its scroll bar included: the timing fields hold the
    // longest time they can show.
    QSize minimumSizeHint() const override;

signals:
    // The width the inspector needs changed (a region with longer times came into it).
    void floorChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildEmpty();
    QWidget* buildSingle();
    QWidget* buildSeveral();
    void refresh();
    void fitTimes(const StudioModel::Clip& clip);
    void announceFloor();

    StudioModel& studio_;
    Face face_ = Face::empty;
    int shownCount_ = -1;
    std::optional<StudioModel::Clip> shown_;
    int refreshes_ = 0;
    int floor_ = 0; // the width last announced by floorChanged

    QLabel* header_ = nullptr;
    QStackedWidget* faces_ = nullptr;
    QLineEdit* name_ = nullptr;
    StudioNumberField* starts_ = nullptr;
    StudioNumberField* sourceIn_ = nullptr;
    StudioNumberField* sourceOut_ = nullptr;
    QLabel* lasts_ = nullptr;
    Toggle* sound_ = nullptr;
    StudioEffectControls* effects_ = nullptr;
    QLabel* summary_ = nullptr;
    FCPButton* duplicate_ = nullptr;
    FCPButton* soundAll_ = nullptr;
    FCPButton* delete_ = nullptr;
    FCPButton* deselect_ = nullptr;
};

// Ends the editing of a text field: the focus leaves it (so it commits) for the screen the field
// lies in, or for nowhere outside a screen.
void endTextEditing(QWidget* anyWidgetOfTheWindow);
