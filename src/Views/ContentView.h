#pragma once

#include "Core/App/AppModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <qcoro/qcorotask.h>

class AmbientBackground;
class NoticeBanner;
class QDialog;
class QHBoxLayout;
class SegmentedControl;

// The content of the main window: the themed background, the screen of the current section, the
// notice banner and the sheets, all read from the app model; and the toolbar with the section
// picker, the items of the current screen and the account slot. While it is shown it keeps the
// auto-folder watcher running and prepares the Gemini bridge once when it is idle.
class ContentView : public QWidget {
    Q_OBJECT
public:
    enum class Sheet { login, googleSetup, gemini };

    // The pieces that other parts of the program provide; each has a default.
    struct Hooks {
        // Makes the screen of a section.
        std::function<QWidget*(AppSection section, QWidget* parent)> makeScreen;
        // Makes the dialog shown as a sheet while its flag is set; it is closed when the flag is
        // cleared, and closing it clears the flag.
        std::function<QDialog*(Sheet sheet, QWidget* parent)> makeSheet;
        // The Gemini bridge's state and its preparation.
        std::function<bool()> geminiIsIdle;
        std::function<QCoro::Task<>()> prepareGemini;
        // The account item of the toolbar.
        std::function<QWidget*(QWidget* parent)> makeAccountMenu;
    };

    explicit ContentView(AppModel& model, QWidget* parent = nullptr);
    ContentView(AppModel& model, Hooks hooks, QWidget* parent = nullptr);
    ~ContentView() override;

    AppModel& model() const { return model_; }
    // The toolbar's content, for the window to place.
    QWidget* toolbar() const { return toolbar_; }
    SegmentedControl* sectionPicker() const { return picker_; }
    QWidget* screen() const { return screen_; }
    NoticeBanner* banner() const { return banner_; }
    AmbientBackground* background() const { return background_; }
    QDialog* sheet(Sheet sheet) const;
    // How many section screens were made so far.
    int screensMade() const { return screensMade_; }
    bool isWatching() const { return watching_; }

    static QString sectionTitle(AppSection section);
    // The built-in screen of a section.
    static QWidget* defaultScreen(AppModel& model, AppSection section, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSection();
    // Moves the keyboard focus to the first Tab stop of the current screen (Return on the picker).
    void focusScreen();
    void showNotice();
    void followSheet(Sheet sheet);
    void startTasks();
    void stopTasks();
    QCoro::Task<> prepareGemini();

    AppModel& model_;
    Hooks hooks_;
    AmbientBackground* background_ = nullptr;
    QWidget* screen_ = nullptr;
    NoticeBanner* banner_ = nullptr;
    QWidget* toolbar_ = nullptr;
    SegmentedControl* picker_ = nullptr;
    QHBoxLayout* trailing_ = nullptr;
    QPointer<QWidget> screenItems_;
    QPointer<QDialog> sheets_[3];
    int screensMade_ = 0;
    bool watching_ = false;
    bool painted_ = false;
    bool preparePending_ = false;
};
