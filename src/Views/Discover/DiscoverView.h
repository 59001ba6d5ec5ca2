#pragma once

#include "Core/Search/Topics.h"
#include "Views/Discover/DiscoverFlow.h"
#include "Views/Discover/TopicTile.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QWidget>

class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class GlassButton;

// The Discover screen: the search bar, the topic browser or the results of one search, and the
// selection bar while sounds are ticked. Draws from its DiscoverFlow and calls its operations.
class DiscoverView : public QWidget {
    Q_OBJECT
public:
    explicit DiscoverView(DiscoverFlow::Services services, QWidget* parent = nullptr);
    ~DiscoverView() override;

    DiscoverFlow& flow() { return *flow_; }
    QLineEdit* searchField() const { return field_; }
    QList<TopicTile*> tiles() const { return tiles_; }
    int tileColumnCount() const { return columns_; }
    // The block the results column shows now.
    DiscoverFlow::Block shownBlock() const { return block_; }
    QWidget* selectionBar() const { return selectionBar_; }
    QWidget* resultsList() const { return resultsList_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildSearchBar();
    QWidget* buildBrowse();
    void placeTiles();
    void refresh();
    void rebuildResults();
    QWidget* resultRow(const OnlineSound& sound);
    QWidget* localRow(const SoundItem& item);
    // Brings the preview buttons of the rows whose preview state changed up to date.
    void followPreview();

    // The preview button of each listed row, and the playing and loading ids they show.
    QHash<QString, QPointer<QAbstractButton>> previews_;
    std::optional<QString> shownPlaying_;
    std::optional<QString> shownLoading_;

    DiscoverFlow* flow_;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    GlassButton* back_ = nullptr;
    QLineEdit* field_ = nullptr;
    QWidget* spinner_ = nullptr;
    GlassButton* clear_ = nullptr;
    QWidget* browse_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QList<TopicTile*> tiles_;
    int columns_ = 0;
    QWidget* results_ = nullptr;
    QVBoxLayout* resultsLayout_ = nullptr;
    QWidget* resultsList_ = nullptr;
    QWidget* selectionBar_ = nullptr;
    QLabel* selectedCount_ = nullptr;
    GlassButton* bulkAdd_ = nullptr;
    DiscoverFlow::Block block_ = DiscoverFlow::Block::nothingFound;
    bool rebuildQueued_ = false;
};
