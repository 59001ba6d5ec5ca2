#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <QHash>

#include <functional>
#include <optional>

class FCPButton;
class LiveClock;
class QLabel;
class QLineEdit;
class QSlider;
class StudioModel;
class StudioServices;

// The Studio screen's layout settings ("studio." keys) and the view state its pieces share.
class StudioLayout : public QObject {
    Q_OBJECT
public:
    explicit StudioLayout(QObject* parent = nullptr);

    double inspectorShare() const { return inspectorShare_; }
    void setInspectorShare(double share);
    double browserShare() const { return browserShare_; }
    void setBrowserShare(double share);
    double headerWidth() const { return headerWidth_; }
    void setHeaderWidth(double width);
    double trackHeight() const { return trackHeight_; }
    void setTrackHeight(double height);
    bool showInspector() const { return showInspector_; }
    void setShowInspector(bool on);
    bool showBrowser() const { return showBrowser_; }
    void setShowBrowser(bool on);
    bool expanded() const { return expanded_; }
    void setExpanded(bool on);

    // View state.
    std::optional<QUuid> hoverClip;
    double scrollX = 0;
    double panelWidth = 800;
    bool dragging = false;
    bool trimming = false;

signals:
    void changed();

private:
    double inspectorShare_;
    double browserShare_;
    double headerWidth_;
    double trackHeight_;
    bool showInspector_;
    bool showBrowser_;
    bool expanded_;
};

// The bar across the top of the Studio: tools, transport, clock, name, panel switches, Share and
// the second row of edit, skimming, zoom and master volume controls.
class StudioToolbar : public QWidget {
    Q_OBJECT
public:
    StudioToolbar(StudioServices& services, StudioLayout& layout, QWidget* parent = nullptr);

    FCPButton* button(const QString& name) const; // by its help-less name: "Pointer", "Play", "Undo", ...
    QLineEdit* nameField() const { return name_; }
    QSlider* zoomSlider() const { return zoom_; }
    QSlider* masterSlider() const { return master_; }
    QString decibelText() const;
    QString lengthText() const;
    QWidget* toolsRow() const { return tools_; }
    // The share panel while it is open.
    QWidget* sharePopup() const { return popup_; }
    void toggleShare();

    // Where the share picker opens; replaced by tests.
    std::function<void(const QString& file, QWidget* anchor)> openPicker;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FCPButton* make(const QString& name, const QString& symbol, const QString& title, bool prominent, bool text,
                    const QString& help);
    void refresh();

    StudioServices& services_;
    StudioModel& studio_;
    StudioLayout& layout_;
    QHash<QString, FCPButton*> buttons_;
    QLineEdit* name_ = nullptr;
    QSlider* zoom_ = nullptr;
    QSlider* master_ = nullptr;
    QLabel* decibels_ = nullptr;
    QLabel* speaker_ = nullptr;
    QLabel* length_ = nullptr;
    QWidget* tools_ = nullptr;
    QPointer<QWidget> popup_;
};
