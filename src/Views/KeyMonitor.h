#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QKeyEvent;
class KeyMonitorFilter;

// Lets a screen see the key presses of its window before any widget handles them and decide,
// press by press, whether a press is used up (the handler returns true: no widget receives it,
// no shortcut fires) or goes on unchanged (false). Auto-repeated presses reach the handler one
// by one. Only presses meant for the window the monitor serves reach the handler, and only
// while no modal dialog or popup is open: keys typed in another window (the settings window, a
// sheet, a menu) always pass through.
//
// While started it also ends the editing of a single-line text field when the user presses the
// left button anywhere outside that field, in any window of the application: the field loses
// the focus (and so emits editingFinished) and the click goes on to wherever it landed.
//
// A monitor may also keep the keyboard with a screen (setScreen), whatever the pointer touches.
//
// start() replaces a running handler; stop() and destruction remove everything, so a handler
// is never called after the monitor is gone.
class KeyMonitor {
public:
    using Handler = std::function<bool(QKeyEvent* event)>;

    // window: any widget of the window to serve (its top-level window is used at each press).
    explicit KeyMonitor(QWidget* window = nullptr);
    ~KeyMonitor();
    KeyMonitor(const KeyMonitor&) = delete;
    KeyMonitor& operator=(const KeyMonitor&) = delete;

    void setWindow(QWidget* window);
    QWidget* window() const { return window_.data(); }

    // The screen the keyboard stays with, or null (the default). While the monitor is started
    // with a screen:
    // - a press of any pointer button inside the screen, anywhere but in a text field, leaves the
    //   focus on the screen itself (a control the press gave the focus to gives it back at once),
    //   so a slider, list or button the pointer used keeps none of the screen's keys;
    // - a single-line text field inside the screen gives the focus back to the screen when its
    //   editing ends: by a press outside it, by Escape, and by Return when the pointer put the
    //   focus in it (the field acts on Return first). A field reached by Tab keeps the focus after
    //   Return, so the keyboard walks on from it.
    void setScreen(QWidget* screen);
    QWidget* screen() const { return screen_.data(); }

    void start(Handler handler);
    void stop();
    bool isStarted() const { return filter_ != nullptr; }

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> screen_;
    KeyMonitorFilter* filter_ = nullptr;
};

// Return and Enter (with no modifier but the keypad's) press the focused button, chip or switch
// (an enabled QAbstractButton) in every window of the application, dialogs and sheets included:
// once per press, never again while the key is held, and before a shortcut on Return, a dialog's
// default button or a screen's own keys can take the press. A Return with the focus on no button
// goes on as before (to a field, a list, the dialog's default button). Space is left alone: the
// screens make it start and stop the playback.
namespace ReturnKey {

// Starts the rule for the running application. More calls change nothing.
void install();

} // namespace ReturnKey
