#pragma once

#include "Core/Common/OnlineSound.h"
#include "Platform/Http.h"
#include "Platform/UserFacingError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

// One page of online search results.
struct SearchPage {
    // The usable results, in the service's order.
    QList<OnlineSound> sounds;
    // Pages the service offers for the query: 1 .. 12.
    int pageCount = 1;
    // Results the service reports for the query.
    int total = 0;

    bool operator==(const SearchPage&) const = default;
};

// The client of the Openverse audio search: pages of results and downloads. Stateless.
namespace Openverse {

class SearchError : public UserFacingErrorBase<SearchError> {
public:
    enum class Kind { offline, badResponse, busy };

    explicit SearchError(Kind c)
        : kind_(c)
    {
    }
    Kind kind() const { return kind_; }
    QString sentence() const override;
    bool operator==(const SearchError& other) const { return kind_ == other.kind_; }

private:
    Kind kind_;
};

// A download that could not be written or put in place here (the file system's message follows).
class DownloadFileError : public UserFacingErrorBase<DownloadFileError> {
public:
    explicit DownloadFileError(QString message)
        : message_(std::move(message))
    {
    }
    QString sentence() const override;

private:
    QString message_;
};

// Where the service lives and how long requests may idle.
struct Endpoint {
    QUrl base = QUrl(QStringLiteral("https://api.openverse.org"));
    int pageTimeoutMs = 40000;
    int downloadTimeoutMs = 60000;
};

// Results per page; the service offers at most this many pages.
inline constexpr int pageSize = 20;
inline constexpr int maxPages = 12;

// The request of one page: base + "/v1/audio/" and the query "tags" (tags joined with ",") or else
// "q" (when a query is given, even empty), then "license", "source", "page_size" and "page".
QUrl pageURL(const std::optional<QString>& query, const QStringList& tags, int number,
             const QUrl& base = Endpoint{}.base);

// One page of results. Throws SearchError.
QCoro::Task<SearchPage> page(std::optional<QString> query, QStringList tags, int number,
                             std::optional<double> maxSeconds, Endpoint endpoint = {},
                             Http::Cancellation cancellation = {});

// Reads a page body; results longer than maxSeconds are left out. Throws SearchError (badResponse).
SearchPage parsePage(const QByteArray& body, std::optional<double> maxSeconds);

// Downloads the sound's audio into a new folder of its own in the temporary folder, named after
// its title; returns the file's path. The caller owns the file and its folder. Throws SearchError
// for transport and status failures, DownloadFileError (with the file system's reason) when the
// file cannot be written or put in place.
QCoro::Task<QString> download(OnlineSound sound, Endpoint endpoint = {}, Http::Cancellation cancellation = {});

// The file extension of an address for a file name: its path's extension when it is 1 to 5
// letters or digits and not "part", else "mp3".
QString fileExtension(const QUrl& url);

// What an error of a request means for the search.
SearchError classify(std::exception_ptr error);

// A title without a trailing audio file extension and surrounding white space.
QString cleaned(const QString& title);

} // namespace Openverse
