#pragma once

#include "Core/Library/SoundItem.h"
#include "Core/Common/OnlineSound.h"

#include <qcoro/qcorotask.h>

#include <QSet>
#include <QWidget>

#include <optional>

class FCPButton;
class QLabel;
class QLineEdit;
class QStackedLayout;
class SoundRowList;
class StudioServices;
class FlowLayout;

// The Discover tab of the Studio's sounds panel: an offline-then-online search of free sound
// effects whose results go on the timeline at the playhead.
class StudioDiscover : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageStep = 30;
    static const QStringList& ideas();

    explicit StudioDiscover(StudioServices& services, QWidget* parent = nullptr);
    ~StudioDiscover() override;

    void run(const QString& text);

    QString query() const;
    const QList<OnlineSound>& results() const { return results_; }
    int shown() const { return shown_; }
    bool isSearching() const { return searching_; }
    bool hasSearched() const { return searched_; }
    std::optional<QString> message() const { return message_; }
    const QSet<QString>& busy() const { return busy_; }
    SoundRowList* list() const { return list_; }
    QLineEdit* field() const { return field_; }
    QString shownText() const; // the text shown instead of a list, empty when a list shows

private:
    QCoro::Task<> search(QString text, int generation);
    QCoro::Task<> add(OnlineSound sound);
    void showState();

    StudioServices& services_;
    QLineEdit* field_ = nullptr;
    FCPButton* clear_ = nullptr;
    QWidget* spinner_ = nullptr; // turns while a search runs
    QStackedLayout* pages_ = nullptr;
    QWidget* intro_ = nullptr;
    SoundRowList* list_ = nullptr;
    QLabel* text_ = nullptr;
    QList<OnlineSound> results_;
    int shown_ = pageStep;
    bool searching_ = false;
    bool searched_ = false;
    std::optional<QString> message_;
    int generation_ = 0;
    QSet<QString> busy_;
};

// The Studio's right panel: a Library page (search, rows, import) and the Discover tab.
class StudioBrowser : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* tabKey = "studio.browserTab";
    explicit StudioBrowser(StudioServices& services, QWidget* parent = nullptr);

    int tab() const { return tab_; }
    // Shows the tab and stores it as the one to show next time, when it is not the one shown.
    void setTab(int tab);
    QString search() const;
    void setSearch(const QString& text);
    // The library sounds the search lists, in library order.
    QList<SoundItem> listed() const;
    // "No sounds match." or the empty-library line; empty while rows show.
    QString emptyText() const;
    SoundRowList* list() const { return list_; }
    StudioDiscover* discover() const { return discover_; }
    FCPButton* tabButton(int index) const;
    FCPButton* importButton() const { return import_; }

    // Room for the import button and a column of names: the panel is never laid out narrower.
    QSize minimumSizeHint() const override;

    // The names that contain the search text (case-insensitive; every name when it is empty).
    static bool matches(const QString& name, const QString& search);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showTab(int tab);
    void refreshRows();
    QCoro::Task<> importFiles();

    StudioServices& services_;
    int tab_ = 0;
    QList<FCPButton*> tabs_;
    QWidget* libraryPage_ = nullptr;
    QLineEdit* search_ = nullptr;
    SoundRowList* list_ = nullptr;
    QLabel* empty_ = nullptr;
    FCPButton* import_ = nullptr;
    StudioDiscover* discover_ = nullptr;
    QStackedLayout* stack_ = nullptr;
};
