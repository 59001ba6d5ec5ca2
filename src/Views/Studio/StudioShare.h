#pragma once

#include "Views/Studio/StudioServices.h"

#include <QMenu>
#include <QWidget>

#include <functional>

class FCPButton;
class QLabel;
class QLineEdit;
class QSlider;

// The Studio's way out: the mix's name, one of the three export presets, fades and library tags,
// then "Add to My Library" or "Share…".
class StudioShare : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* presetKey = "studio.sharePreset";

    // What the two actions are given, from what the panel holds.
    static StudioShareOptions options(const QString& name, const QString& tags, const QString& presetRaw,
                                      double fadeIn, double fadeOut);
    // "1:15.500 · 2 tracks".
    static QString lengthLine(double duration, int tracks);

    StudioShare(StudioServices& services, QWidget* parent = nullptr);

    StudioShareOptions options() const;
    QString presetRaw() const;
    void setPresetRaw(const QString& raw);

    // Called when the panel is done: closed (after Add, or after a successful Share).
    std::function<void()> onClose;
    // Called with the file a successful Share made, before onClose.
    std::function<void(const QString& file)> onShareFile;

    QLineEdit* nameField() const { return name_; }
    QLineEdit* tagsField() const { return tags_; }
    FCPButton* addButton() const { return add_; }
    FCPButton* shareButton() const { return share_; }
    QSlider* fadeIn() const { return fadeIn_; }
    QSlider* fadeOut() const { return fadeOut_; }
    bool isBusyShown() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> addToLibrary();
    QCoro::Task<> shareFile();
    void refresh();

    StudioServices& services_;
    QLineEdit* name_ = nullptr;
    QLineEdit* tags_ = nullptr;
    QSlider* fadeIn_ = nullptr;
    QSlider* fadeOut_ = nullptr;
    QLabel* length_ = nullptr;
    QList<QWidget*> formatRows_;
    FCPButton* add_ = nullptr;
    FCPButton* share_ = nullptr;
    QWidget* busy_ = nullptr;
    QWidget* actions_ = nullptr;
};

// In place of a system share picker: a menu at the Share button that opens the file, shows it in
// the file manager, copies it for pasting elsewhere or saves a copy where the user chooses.
class SharePicker : public QMenu {
    Q_OBJECT
public:
    SharePicker(const QString& file, StudioServices& services, QWidget* parent = nullptr);
    QString file() const { return file_; }

private:
    QString file_;
};
