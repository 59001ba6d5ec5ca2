/*
 * Builds search requests for the Openverse audio service, turns the JSON answers into OnlineSound
 * values and fetches audio files. A search goes from page through pageURL and Http::send to
 * parsePage, which lets soundOf accept or drop each result. Transport failures pass through
 * classify, so callers of page see them as SearchError. A download runs in its own new folder,
 * first under a temporary name and then under the sound's title. Nothing is kept between calls;
 * parameters travel by value into the coroutines, which keeps them alive across suspension.
 */
#include "Core/Search/Openverse.h"

#include "Core/Common/FileNames.h"
#include "Platform/AppPaths.h"
#include "Platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace Openverse {

namespace {

const QByteArray userAgent = QByteArrayLiteral("Vantorell/0.3");

QByteArray encoded(const QString& value)
{
    // Unreserved characters and the comma that separates tags stay as they are; everything else,
    // "+" and "&" included, is percent-encoded.
    return QUrl::toPercentEncoding(value, QByteArrayLiteral(","));
}

// Accepts only JSON numbers that are whole: 20.0 gives 20, while 2.5 or the string "20" gives
// nothing and leaves the fallback to the caller.
std::optional<qint64> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The bound lies below 2^53, so each whole number within it is exact as a double and the cast
    // to qint64 cannot overflow.
    if (!std::isfinite(number) || std::floor(number) != number || std::abs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

// A URL from the service that may be fetched or opened: http or https only.
std::optional<QUrl> webURL(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    // Strict parsing leaves a malformed address invalid, where tolerant parsing would try to
    // repair it.
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!Http::isFetchable(url))
        return std::nullopt;
    return url;
}

// A string of the service's JSON as text: a "\\ud83d" escape without its other half stands for no
// character and would later fail as a file name.
QString textOf(const QJsonValue& value)
{
    return Text::withoutLoneSurrogates(value.toString());
}

QStringList tagsOf(const QJsonValue& value)
{
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    QStringList tags;
    for (const QJsonValue& element : array) {
        // One element that is not an object discards the whole list, but an object without a
        // string name is merely skipped.
        if (!element.isObject())
            return {};
        const QJsonValue name = element.toObject().value(QLatin1String("name"));
        if (name.isString())
            tags.append(textOf(name));
    }
    return tags;
}

// Gives nothing when the id, title or address is unusable, or when the sound is too long;
// parsePage then leaves out that result alone. The remaining fields have fallbacks and never
// reject a sound.
std::optional<OnlineSound> soundOf(const QJsonObject& object, std::optional<double> maxSeconds)
{
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue title = object.value(QLatin1String("title"));
    if (!id.isString() || !title.isString())
        return std::nullopt;
    const std::optional<QUrl> url = webURL(object.value(QLatin1String("url")));
    if (!url)
        return std::nullopt;

    const QJsonValue durationValue = object.value(QLatin1String("duration"));
    // The service's figure is divided from milliseconds into seconds: 2500 becomes 2.5. A missing
    // or non-numeric duration becomes 0 and so is not dropped by a positive maxSeconds.
    double duration = durationValue.isDouble() ? durationValue.toDouble() / 1000.0 : 0.0;
    if (!std::isfinite(duration))
        duration = 0;
    // The comparison is strict, so a sound exactly maxSeconds long stays.
    if (maxSeconds && duration > *maxSeconds)
        return std::nullopt;

    OnlineSound sound;
    sound.id = textOf(id);
    sound.title = cleaned(textOf(title));
    sound.url = *url;
    sound.duration = duration;
    const QJsonValue license = object.value(QLatin1String("license"));
    sound.license = license.isString() ? textOf(license) : QStringLiteral("cc0");
    const QJsonValue creator = object.value(QLatin1String("creator"));
    if (creator.isString())
        sound.creator = textOf(creator);
    // Unlike the audio address, an unusable landing page does not cost the sound its place in the
    // results.
    sound.pageURL = webURL(object.value(QLatin1String("foreign_landing_url")));
    sound.tags = tagsOf(object.value(QLatin1String("tags")));
    sound.source = QStringLiteral("freesound");
    sound.popularity = 0;
    return sound;
}

} // namespace

QString SearchError::sentence() const
{
    switch (kind_) {
    case Kind::offline:
        return QStringLiteral("You're offline. Your downloaded library still works.");
    case Kind::badResponse:
        return QStringLiteral("The sound search sent back something unexpected. Try again in a moment.");
    case Kind::busy:
        return QStringLiteral("The free sound search is busy right now. Wait a minute and try again.");
    }
    return {};
}

QString DownloadFileError::sentence() const
{
    return QStringLiteral("The download couldn't be saved: ") + message_;
}

// Tags take precedence over the query. For the tags "big dog" and "bark" on page 2 the query is
// tags=big%20dog,bark&license=cc0,pdm&source=freesound&page_size=20&page=2. With neither tags nor
// a query, it starts at license.
QUrl pageURL(const std::optional<QString>& query, const QStringList& tags, int number, const QUrl& base)
{
    QByteArray queryText;
    auto add = [&queryText](const char* key, const QString& value) {
        if (!queryText.isEmpty())
            queryText += '&';
        queryText += key;
        queryText += '=';
        queryText += encoded(value);
    };
    if (!tags.isEmpty())
        add("tags", tags.join(QLatin1Char(',')));
    else if (query)
        add("q", *query);
    add("license", QStringLiteral("cc0,pdm"));
    add("source", QStringLiteral("freesound"));
    add("page_size", QString::number(pageSize));
    add("page", QString::number(number));

    QString root = base.toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash);
    QUrl url(root + QStringLiteral("/v1/audio/"), QUrl::StrictMode);
    // The values are already percent-encoded, so the text is plain ASCII and the Latin-1
    // conversion loses nothing.
    url.setQuery(QString::fromLatin1(queryText), QUrl::StrictMode);
    return url;
}

// Checks the shape of the whole page before converting anything: an element that is not an object
// fails the page, whereas an object soundOf cannot use is just left out.
SearchPage parsePage(const QByteArray& body, std::optional<double> maxSeconds)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw SearchError(SearchError::Kind::badResponse);
    const QJsonObject root = document.object();
    const QJsonValue results = root.value(QLatin1String("results"));
    if (!results.isArray())
        throw SearchError(SearchError::Kind::badResponse);
    const QJsonArray array = results.toArray();
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            throw SearchError(SearchError::Kind::badResponse);
    }

    SearchPage page;
    for (const QJsonValue& element : array) {
        if (auto sound = soundOf(element.toObject(), maxSeconds))
            page.sounds.append(std::move(*sound));
    }
    const std::optional<qint64> pageCount = integerOf(root.value(QLatin1String("page_count")));
    // Clamping happens in 64 bits, before the narrowing to int. A reported 240 becomes 12, and 0
    // or a missing count becomes 1.
    page.pageCount = int(std::clamp<qint64>(pageCount.value_or(1), 1, maxPages));
    const std::optional<qint64> total = integerOf(root.value(QLatin1String("result_count")));
    // Without a usable count, the total is the number of sounds kept after filtering, not the
    // number of elements received.
    page.total = total ? int(std::clamp<qint64>(*total, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()))
                       : int(page.sounds.size());
    return page;
}

// Rethrows the stored exception to find its type. A SearchError passes through unchanged, a
// timeout counts as busy, and a null pointer or an unknown exception ends as badResponse.
SearchError classify(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SearchError& searchError) {
        return searchError;
    } catch (const Http::Error& httpError) {
        if (httpError.isOffline())
            return SearchError(SearchError::Kind::offline);
        if (httpError.kind() == Http::Error::Kind::timedOut)
            return SearchError(SearchError::Kind::busy);
        return SearchError(SearchError::Kind::badResponse);
    } catch (...) {
    }
    return SearchError(SearchError::Kind::badResponse);
}

QCoro::Task<SearchPage> page(std::optional<QString> query, QStringList tags, int number,
                             std::optional<double> maxSeconds, Endpoint endpoint, Http::Cancellation cancellation)
{
    Http::Request request;
    request.url = pageURL(query, tags, number, endpoint.base);
    request.headers = {{QByteArrayLiteral("User-Agent"), userAgent}};
    request.timeoutMs = endpoint.pageTimeoutMs;

    Http::Response response;
    std::exception_ptr failure;
    try {
        auto sending = Http::send(request, cancellation);
        response = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw classify(failure);
    // 429 is HTTP's "Too Many Requests", so the user is asked to wait instead of being told the
    // answer was bad.
    if (response.status == 429)
        throw SearchError(SearchError::Kind::busy);
    if (response.status != 200)
        throw SearchError(SearchError::Kind::badResponse);
    co_return parsePage(response.body, maxSeconds);
}

QString fileExtension(const QUrl& url)
{
    // Only the path is examined, so a query string cannot supply the extension, and only the part
    // after the last dot counts: "/a/b.tar.gz" offers "gz".
    return FileNames::outsideExtension(QFileInfo(url.path()).suffix(), QStringLiteral("mp3"));
}

QCoro::Task<QString> download(OnlineSound sound, Endpoint endpoint, Http::Cancellation cancellation)
{
    // A fresh UUID for each download keeps two sounds with the same title from colliding.
    const QString folder = QDir(AppPaths::tempFolder()).filePath(Text::uuidString(QUuid::createUuid()));
    if (!AppPaths::makeOwnFolder(folder))
        throw DownloadFileError(QStringLiteral("could not create the folder ") + folder);
    // The audio arrives under this fixed name; the final name appears only once the transfer has
    // succeeded with status 200.
    const QString partial = QDir(folder).filePath(QStringLiteral(".download"));

    Http::Request request;
    request.url = sound.url;
    request.timeoutMs = endpoint.downloadTimeoutMs;

    Http::Response response;
    std::exception_ptr failure;
    std::optional<QString> fileFailure;
    try {
        auto downloading = Http::download(request, partial, cancellation);
        response = co_await std::move(downloading);
    } catch (const Http::Error& error) {
        // The file could not be written here (a full disk, a folder gone): the server is not to blame.
        if (error.kind() == Http::Error::Kind::fileError)
            fileFailure = error.detail();
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // The folder is removed before any throw, so a failed transfer hands nothing to the caller.
    // The file failure is tested first because failure is set as well in that case, and
    // SearchError has no kind for local file trouble.
    if (failure || response.status != 200) {
        AppPaths::removeFolder(folder);
        if (fileFailure)
            throw DownloadFileError(*fileFailure);
        if (failure)
            throw classify(failure);
        throw SearchError(SearchError::Kind::badResponse);
    }

    const QString target =
        QDir(folder).filePath(FileNames::safe(sound.title) + QLatin1Char('.') + fileExtension(sound.url));
    // QFile::rename does not overwrite an existing file, so the target name must be free.
    QFile::remove(target);
    QFile file(partial);
    if (!file.rename(target)) {
        const QString message = file.errorString();
        AppPaths::removeFolder(folder);
        throw DownloadFileError(message);
    }
    co_return target;
}

// Tests the suffixes once each, in array order, so more than one can go: "Boom.mp3.wav" becomes
// "Boom", but "Boom.wav.mp3" becomes "Boom.wav". Trimming comes last and also removes a space that
// stood before the extension, as in "Rain .wav".
QString cleaned(const QString& title)
{
    static const char* const suffixes[] = {".wav", ".mp3", ".aiff", ".aif", ".flac", ".ogg", ".m4a"};
    QString text = title;
    for (const char* suffix : suffixes) {
        const QLatin1String s(suffix);
        if (text.endsWith(s, Qt::CaseInsensitive))
            text.chop(s.size());
    }
    return text.trimmed();
}

} // namespace Openverse
