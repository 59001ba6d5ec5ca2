#pragma once

#include "Views/Style/AppTheme.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class AppModel;
class GlassButton;
class QLabel;
class QPushButton;
class SegmentedControl;
class SymbolLabel;
class ThemeStore;
class Toggle;
class Workspace;

// The content of the settings window: the colour theme and appearance, the two defaults of the
// online search, where saved sounds go and whether they also go to the video editor, and what the
// library holds. Every control writes straight to its model property.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    // Asks the user for a folder; nothing when cancelled.
    using FolderChooser = std::function<std::optional<QString>()>;

    SettingsView(ThemeStore& theme, AppModel& model, QWidget* parent = nullptr);
    SettingsView(ThemeStore& theme, AppModel& model, Workspace& workspace, FolderChooser chooser,
                 QWidget* parent = nullptr);

    // The clickable swatch of one theme.
    class Swatch : public QAbstractButton {
    public:
        Swatch(const AppTheme& theme, QWidget* parent);
        const AppTheme& theme() const { return theme_; }
        bool isSelected() const { return selected_; }
        void setSelected(bool selected);
        QSize sizeHint() const override;

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        AppTheme theme_;
        bool selected_ = false;
    };

    // Asks for a folder and makes it the save folder; a cancelled choice changes nothing.
    void chooseFolder();
    // Makes folder the save folder when sounds can be saved there; else keeps the setting as it
    // is and says why under the menu. mayCreate (the standard Downloads folder): a missing
    // folder is made first when the folder above it is there.
    void useFolder(const QString& folder, bool mayCreate);
    // Readies folder to take saved sounds: nothing when it can, else why not, as the settings
    // say it. mayCreate: a missing folder is made when the folder above it is there.
    static std::optional<QString> readyForSaving(const QString& folder, bool mayCreate);
    // The system's folder chooser, confirmed with "Save Here", opening in startFolder.
    static std::optional<QString> askForFolder(QWidget* parent, const QString& startFolder);
    // The name the video editor that takes FCPXML goes by on this computer.
    static QString videoEditorName(Workspace& workspace);

    QList<Swatch*> swatches() const { return swatches_; }
    SegmentedControl* appearancePicker() const { return appearance_; }
    Toggle* shortOnlyToggle() const { return shortOnly_; }
    Toggle* hideCreditToggle() const { return hideCredit_; }
    Toggle* alsoEditorToggle() const { return alsoEditor_; }
    QPushButton* saveMenuButton() const { return saveMenu_; }
    // Why the chosen save folder is not used; empty while it is.
    QString folderProblemText() const;
    QString editorStatusText() const;
    QString countsText() const;
    QString locationText() const;
    QLabel* locationLabel() const { return location_; }
    GlassButton* revealButton() const { return reveal_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshTheme();
    void refreshSettings();
    void refreshEditor();
    void refreshLibrary();

    ThemeStore& theme_;
    AppModel& model_;
    Workspace& workspace_;
    FolderChooser chooser_;
    QList<Swatch*> swatches_;
    SegmentedControl* appearance_ = nullptr;
    Toggle* shortOnly_ = nullptr;
    Toggle* hideCredit_ = nullptr;
    QPushButton* saveMenu_ = nullptr;
    QLabel* folderProblem_ = nullptr;
    // The last refused choice, said until another choice is made.
    QString refusal_;
    Toggle* alsoEditor_ = nullptr;
    SymbolLabel* editorStatus_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* location_ = nullptr;
    GlassButton* reveal_ = nullptr;
};
