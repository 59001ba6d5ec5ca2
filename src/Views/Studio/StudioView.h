#pragma once

#include "Views/KeyMonitor.h"
#include "Views/SectionScreen.h"

#include <QHash>

#include <memory>

class FCPButton;
class QKeyEvent;
class QVariantAnimation;
class QAction;
class ResizeHandle;
class StudioBrowser;
class StudioInspector;
class StudioLayout;
class StudioServices;
class StudioTimeline;
class StudioToolbar;

// The Studio screen: the transport toolbar over the inspector, the timeline and the sounds panel,
// with resizable panels, the screen's single-key commands and its command shortcuts.
class StudioView : public SectionScreen {
    Q_OBJECT
public:
    explicit StudioView(StudioServices& services, QWidget* parent = nullptr);
    ~StudioView() override;

    // Zoom so the whole project fits the visible lanes, from the start.
    void zoomToFit();
    // Zoom by factor about content x of the lanes, keeping the time under it in place.
    void zoom(double factor, double x);
    // The key handler: true when the press was used. Nothing is used while a text field is edited
    // (but Escape, which ends the editing). Space plays and stops wherever else the focus is; the
    // screen's other keys act only where the focus is in the screen (or nowhere) and not used by
    // the focused control itself (a list's vertical arrows, a slider's arrows); Return and Enter
    // always go on to the focused control.
    bool handleKey(QKeyEvent* event);

    StudioLayout& layoutState() const { return *layout_; }
    StudioToolbar* toolbar() const { return toolbar_; }
    StudioInspector* inspector() const { return inspector_; }
    StudioBrowser* browser() const { return browser_; }
    StudioTimeline* timeline() const { return timeline_; }
    ResizeHandle* inspectorHandle() const { return inspectorHandle_; }
    ResizeHandle* browserHandle() const { return browserHandle_; }
    // The command shortcuts (Undo, Split, Duplicate, Zoom In, Zoom Out): the key handler runs them
    // whatever has the focus, unless a text field is being edited.
    QAction* shortcut(const QString& title) const;
    // A side panel is sliding in or out.
    bool panelsMoving() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void placePanels();
    void refreshShortcuts();
    double middleX() const;

    StudioServices& services_;
    StudioLayout* layout_ = nullptr;
    StudioToolbar* toolbar_ = nullptr;
    QWidget* row_ = nullptr;
    StudioInspector* inspector_ = nullptr;
    StudioBrowser* browser_ = nullptr;
    StudioTimeline* timeline_ = nullptr;
    ResizeHandle* inspectorHandle_ = nullptr;
    ResizeHandle* browserHandle_ = nullptr;
    FCPButton* chooseFile_ = nullptr;
    QWidget* background_ = nullptr;
    QHash<QString, QAction*> shortcuts_;
    QVariantAnimation* motion_ = nullptr; // 0 to 1 while a side panel slides in or out
    std::pair<double, double> motionFrom_; // the inspector's and browser's widths when it began
    double drawnInspector_ = 0;
    double drawnBrowser_ = 0;
    bool placed_ = false;
    bool placedInspector_ = false;
    bool placedBrowser_ = false;
    KeyMonitor keys_;
};
