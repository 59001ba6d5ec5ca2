#pragma once

#include "Views/ViewKit.h"

#include <QFrame>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

class AutoFolder;
class GlassButton;
class QLabel;
class SymbolLabel;
class Toggle;

// The popover content of the auto folder: what it does, the chosen folder with the button that
// chooses it, the switch that keeps it up to date, and how the last sync pass went. Every part
// follows the auto folder's properties as they change.
class AutoFolderPanel : public QWidget {
    Q_OBJECT
public:
    explicit AutoFolderPanel(AutoFolder& folder, QWidget* parent = nullptr);

    QString folderText() const;
    QString chooseTitle() const;
    Toggle* toggle() const { return toggle_; }
    GlassButton* chooseButton() const { return choose_; }
    // The status line: hidden when there is nothing to say.
    SymbolLabel* status() const { return status_; }

private:
    void refresh();
    AutoFolder& folder_;
    QLabel* name_ = nullptr;
    GlassButton* choose_ = nullptr;
    Toggle* toggle_ = nullptr;
    SymbolLabel* status_ = nullptr;
};

// The toolbar button of the auto folder: its symbol says whether the feature is on; a click opens
// the panel in a popover below it.
class AutoFolderButton : public ToolbarButton {
    Q_OBJECT
public:
    explicit AutoFolderButton(AutoFolder& folder, QWidget* parent = nullptr);
    bool isShowing() const { return popover_ && popover_->isVisible(); }
    QString symbolName() const;
    // The open popover, if any.
    QFrame* popover() const { return popover_; }

private:
    void toggleShowing();
    void refresh();
    AutoFolder& folder_;
    QPointer<QFrame> popover_;
};
