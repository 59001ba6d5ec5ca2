#pragma once

#include "Core/App/OnlineAdds.h"
#include "Core/Library/SoundItem.h"
#include "Core/Search/DiscoverSearch.h"
#include "Core/Common/OnlineSound.h"
#include "Core/Search/SearchPlanner.h"
#include "Core/Search/SoundFinder.h"
#include "Core/Search/Topics.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AppModel;

// The Discover screen's search flow: a typed phrase or a topic searches the offline index, tops
// the list up with pages of the online search, lists matching library sounds, and adds chosen
// results to the library. Every search has a generation; results of an older one are dropped.
// Lives on the main thread; the screen draws from its state and calls its operations.
class DiscoverFlow : public QObject {
    Q_OBJECT
public:
    // Which page shows: the topic browser, or the results of one search with its title.
    struct Mode {
        bool isResults = false;
        QString title;
        static Mode browse() { return {}; }
        static Mode results(QString title) { return {true, std::move(title)}; }
        bool operator==(const Mode& other) const
        {
            return isResults == other.isResults && (!isResults || title == other.title);
        }
    };

    // What the flow uses of the rest of the program. Each is called on the main thread.
    struct Services {
        std::function<QCoro::Task<DiscoverSearch::Outcome>(QString original, SearchPlanner::Plan plan,
                                                           QString freeText, bool arabic,
                                                           std::optional<double> maxSeconds)>
            localSearch;
        std::function<bool()> indexReady;
        std::function<QCoro::Task<SoundFinder::Expanded>(SearchPlanner::Plan plan, QString original, QString english,
                                                         int startPage, std::optional<double> maxSeconds)>
            findOnline;
        // Downloads and imports one sound; true on success. quiet: no notice of its own.
        std::function<QCoro::Task<bool>(OnlineSound sound, bool quiet)> addOnline;
        std::function<void(const QString& text, bool error)> say;
        std::function<QList<SoundItem>(const QString& text)> searchLibrary;
        // Whether the library already holds the sound with this source id.
        std::function<bool(const QString& sourceID)> libraryContains;
        std::function<void()> stopPreview;
        std::function<bool()> hideCreditSounds;
        std::function<bool()> shortOnlyByDefault;
        // For the rows: previews, saving to the save folder, and opening a library sound.
        std::function<void(const QString& id, const QUrl& source)> preview;
        std::function<std::optional<QString>()> playingID;
        std::function<std::optional<QString>()> loadingID;
        // Calls changed at every change of the preview's playing or loading id while context lives.
        std::function<void(QObject* context, std::function<void()> changed)> watchPreview;
        // The bulk adds, which outlive the screen.
        QPointer<OnlineAdds> adds;
        std::function<QCoro::Task<bool>(OnlineSound sound)> saveToFolder;
        std::function<QString()> saveFolderName;
        std::function<void(const SoundItem& item)> openInLibrary;
        // Drags a library sound's file out of from (see DragSource::dragOut).
        std::function<void(QWidget* from, const SoundItem& item)> dragOut;
    };
    // The services of the application model.
    static Services servicesOf(AppModel& model);

    static constexpr int pageSize = 40;
    static constexpr int automaticTopUpBelow = 24;
    static constexpr double shortSeconds = 15;
    static constexpr int libraryMatches = 5;


    // What the results column shows under the header, first match wins.
    enum class Block { error, searching, nothingFound, list };
    static Block block(bool hasError, bool isSearching, bool resultsEmpty, bool isTopUp);
    // The one button under the list.
    enum class MoreButton { none, showMore, searchOnline };
    static constexpr int lastOnlinePage = 12;
    static MoreButton moreButton(int shown, qsizetype localCount, int nextPage, int pageCount, bool isTopUp);
    // The listed sounds that "Select All" ticks: not in the library and not added here.
    QList<OnlineSound> selectable() const;
    bool isInLibrary(const QString& id) const;
    // The topic tiles' colour pairs, and the pair of tile i.
    static const QList<std::pair<QColor, QColor>>& palette();
    static std::pair<QColor, QColor> tileColors(int index);
    // Columns of the adaptive tile grid: each at least 210 pt, 14 pt apart.
    static int tileColumns(int width);
    // A single row's save-to-folder button.
    QCoro::Task<> saveToFolder(OnlineSound sound);
    const Services& services() const { return services_; }

    explicit DiscoverFlow(Services services, QObject* parent = nullptr);

    // State.
    const Mode& mode() const { return mode_; }
    const QString& query() const { return query_; }
    void setQuery(const QString& text);
    const SearchPlanner::Plan& plan() const { return plan_; }
    const QString& freeText() const { return freeText_; }
    const QString& original() const { return original_; }
    const QStringList& related() const { return related_; }
    const QList<OnlineSound>& localAll() const { return localAll_; }
    int shown() const { return shown_; }
    void showMore();
    const QList<OnlineSound>& extra() const { return extra_; }
    bool isTopUp() const { return isTopUp_; }
    int nextPage() const { return nextPage_; }
    int pageCount() const { return pageCount_; }
    bool isSearching() const { return isSearching_; }
    const std::optional<QString>& errorText() const { return errorText_; }
    bool shortOnly() const { return shortOnly_; }
    // The switch: in results mode the search runs again.
    void setShortOnly(bool shortOnly);
    const QSet<QString>& added() const { return added_; }
    // Ids with an add at work, a bulk add's included.
    QSet<QString> busy() const;
    bool isBusy(const QString& id) const;
    const QSet<QString>& selected() const { return selected_; }
    void setSelected(QSet<QString> ids);
    void toggleSelected(const QString& id);
    // Whether a bulk add runs, also one started from an earlier screen.
    bool bulkAdding() const;
    quint64 generation() const { return generation_; }

    // The listed results: the shown part of localAll, then extra, each id once.
    QList<OnlineSound> results() const;
    // Library sounds matching the search field (at most 5), in results mode.
    QList<SoundItem> localMatches() const;

    // Operations.
    void startSearch(const QString& text);
    void begin(const QString& title, const SearchPlanner::Plan& plan, const QString& freeText);
    QCoro::Task<> search(quint64 generation);
    QCoro::Task<> topUpFromNetwork(quint64 generation);
    void backToBrowse();
    void open(const Topic& topic);
    // Hands the ticked sounds to the bulk adds, which finish them whatever screen is shown.
    void addSelected();
    // A single row's add button.
    QCoro::Task<bool> addOne(OnlineSound sound);
    // The screen appeared / disappeared.
    void appeared();
    void disappeared();

signals:
    // Any of the state above changed.
    void changed();

private:
    void bulkAddEnded(const QString& id, bool added);
    void hold(const QString& id);
    void release(const QString& id);

    Services services_;
    Mode mode_;
    QString query_;
    SearchPlanner::Plan plan_;
    QString freeText_;
    QString original_;
    QStringList related_;
    QList<OnlineSound> localAll_;
    int shown_ = pageSize;
    QList<OnlineSound> extra_;
    bool isTopUp_ = false;
    int nextPage_ = 1;
    int pageCount_ = 1;
    bool isSearching_ = false;
    std::optional<QString> errorText_;
    bool shortOnly_ = true;
    QSet<QString> added_;
    // How many adds hold each id: it stays busy until the last one ends.
    QHash<QString, int> busy_;
    QSet<QString> selected_;
    quint64 generation_ = 0;
    // A top-up the current search asked for while another one ran.
    std::optional<quint64> owedTopUp_;
};
