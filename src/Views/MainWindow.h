#pragma once

#include <QMainWindow>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>

class AppModel;
class ContentView;
class QCloseEvent;
class SettingsView;
class ThemeStore;

// The program's windows: the main window with the content view and its toolbar, and the settings
// window. Both take the theme's tint and the chosen appearance from the application palette.
// Ctrl+, opens the settings, Ctrl+W closes the window it is pressed in, Ctrl+Q quits (in either
// window, also while a panel or a menu is open over it).
//
// The keyboard focus belongs to the screen shown: each screen gets it when its section is shown,
// unless the user is choosing sections by keys on the section picker, which takes the focus from
// the keyboard only. When the focused control is hidden or disabled, the focus Qt passes on never
// lands on the picker: the screen takes it.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppModel& model, ContentView* content, QWidget* parent = nullptr);
    ContentView* content() const { return content_; }
    // What Ctrl+, does; the application sets it.
    void setOpenSettings(std::function<void()> open) { openSettings_ = std::move(open); }

signals:
    // The first time the window has been painted.
    void firstPainted();
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Gives the keyboard focus to the screen shown (to the content while none is shown).
    void focusScreen();
    ContentView* content_;
    std::function<void()> openSettings_;
    bool painted_ = false;
};

// The settings window around SettingsView.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    SettingsWindow(ThemeStore& theme, AppModel& model, QWidget* parent = nullptr);
    SettingsView* view() const { return view_; }

private:
    SettingsView* view_;
};

// Adds the window shortcuts to a window: Ctrl+W closes it, Ctrl+, runs settings. (Ctrl+Q is the
// main window's, for the whole application.)
void addWindowShortcuts(QWidget* window, std::function<void()> openSettings);

// Opens the program's windows over the one app model: the main window now, the settings window
// on demand. Installs the folder chooser of the auto folder and the user's desktop entry. With
// VANTORELL_TRACE_START=1 it prints "vantorell: first paint" on standard output when the main
// window has first been painted, "vantorell: library listed" once the library has been read
// and its list filled in, and "vantorell: notice: <text>" for each notice as it is shown.
class AppWindows : public QObject {
    Q_OBJECT
public:
    AppWindows(AppModel& model, ThemeStore& theme, QObject* parent = nullptr);
    ~AppWindows() override;
    MainWindow* mainWindow() const { return main_; }
    SettingsWindow* settingsWindow() const { return settings_; }
    void showSettings();

private:
    void traceStart();
    QCoro::Task<> prepareGemini();
    AppModel& model_;
    ThemeStore& theme_;
    QPointer<MainWindow> main_;
    QPointer<SettingsWindow> settings_;
};
