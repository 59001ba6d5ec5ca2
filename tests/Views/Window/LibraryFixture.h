#pragma once

#include <QTest>

#include "Core/Accounts/AccountHosts.h"
#include "Core/App/AppModel.h"
#include "Core/Library/LibraryStore.h"
#include "Platform/Clock.h"
#include "Platform/SecretStore.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "support/AudioFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <cmath>
#include <functional>
#include <memory>

// A library folder written straight as an index file, and an app model over it with a manual
// clock, private settings and a recording workspace; nothing reaches the user's own files.
namespace LibraryFixture {

struct Sound {
    QString name;
    double duration = 1.0;
    QStringList tags;
    std::optional<QString> license;
    std::optional<QString> pageURL;
    std::optional<QString> credit;
    bool thumbnail = true;
};

inline Sound sound(const QString& name, double duration, const QStringList& tags,
                   std::optional<QString> license = std::nullopt, std::optional<QString> pageURL = std::nullopt,
                   std::optional<QString> credit = std::nullopt)
{
    Sound s;
    s.name = name;
    s.duration = duration;
    s.tags = tags;
    s.license = std::move(license);
    s.pageURL = std::move(pageURL);
    s.credit = std::move(credit);
    return s;
}

// Writes index.json with the sounds (the first one newest) and a file for each: a real tone for
// the first realTones sounds, an empty stand-in file for the rest.
inline void write(const QString& folder, const QList<Sound>& sounds, int realTones = 1)
{
    QDir().mkpath(folder);
    QJsonArray records;
    const double now = 800000000;
    for (qsizetype i = 0; i < sounds.size(); ++i) {
        const Sound& s = sounds[i];
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString fileName = id + QStringLiteral(".wav");
        if (i < realTones) {
            const qint64 frames = qint64(std::lround(s.duration * 48000));
            AudioFixtures::writeWav(folder, fileName, 48000,
                                    {AudioFixtures::sine(440, frames, 48000, 0.4f), AudioFixtures::sine(440, frames, 48000, 0.4f)},
                                    AudioFixtures::Encoding::s16);
        } else {
            QFile f(folder + u'/' + fileName);
            f.open(QIODevice::WriteOnly);
        }
        QJsonObject r{{"id", id},
                      {"name", s.name},
                      {"fileName", fileName},
                      {"duration", s.duration},
                      {"tags", QJsonArray::fromStringList(s.tags)},
                      {"descriptors", QJsonArray()},
                      {"origin", "imported"},
                      {"createdAt", now - double(i)}};
        if (s.license)
            r.insert("license", *s.license);
        if (s.pageURL)
            r.insert("pageURL", *s.pageURL);
        if (s.credit)
            r.insert("credit", *s.credit);
        if (s.thumbnail) {
            QJsonArray bins;
            for (int b = 0; b < 48; ++b)
                bins.append(0.15 + 0.8 * std::abs(std::sin((b + int(i) * 7) * 0.35)) * std::exp(-b / 40.0));
            r.insert("thumbnail", bins);
        }
        records.append(r);
    }
    QFile index(folder + QStringLiteral("/index.json"));
    index.open(QIODevice::WriteOnly);
    index.write(QJsonDocument(records).toJson(QJsonDocument::Compact));
}

// Wraps one record's id in braces, as a hand edit leaves it, so that entry cannot be read.
// False when the index could not be opened.
[[nodiscard]] inline bool spoilId(const QString& folder, int row)
{
    QFile index(folder + QStringLiteral("/index.json"));
    if (!index.open(QIODevice::ReadWrite))
        return false;
    QJsonArray records = QJsonDocument::fromJson(index.readAll()).array();
    QJsonObject spoiled = records[row].toObject();
    spoiled[QStringLiteral("id")] = u'{' + spoiled[QStringLiteral("id")].toString() + u'}';
    records[row] = spoiled;
    index.resize(0);
    return index.write(QJsonDocument(records).toJson()) > 0;
}

inline QList<Sound> numbered(int count)
{
    static const QStringList names = {"Door slam", "Rain on tin roof", "Whoosh transition", "Coin pickup", "Crowd cheer",
                                      "Thunder roll", "Glass break", "Footsteps on gravel", "Camera shutter", "Heartbeat"};
    static const QList<QStringList> tags = {{"door", "impact"}, {"rain", "ambience"}, {"whoosh", "air", "sfx"},
                                            {"game", "coin"},   {"crowd", "cheer"},   {"thunder", "storm"},
                                            {"glass", "break"}, {"footsteps"},        {"camera"},
                                            {"heart", "pulse"}};
    QList<Sound> out;
    for (int i = 0; i < count; ++i) {
        Sound s;
        s.name = names[i % names.size()] + (i >= names.size() ? QStringLiteral(" %1").arg(i / names.size() + 1) : QString());
        s.duration = 0.6 + (i % 9) * 0.7;
        s.tags = tags[i % tags.size()];
        out << s;
    }
    return out;
}

// An app model over a library folder, with its own settings, clock and workspace; adjust may
// change the model's services before it is made (a classifier of the test's own, ...).
struct Model {
    explicit Model(const QList<Sound>& sounds = {}, int realTones = 1,
                   LibraryStore::Opening opening = LibraryStore::Opening::now,
                   const std::function<void(AppModel::Services&)>& adjust = {})
    {
        folder = dir.filePath(QStringLiteral("Library"));
        write(folder, sounds, realTones);
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.ini")));
        services.defaults = defaults.get();
        services.clock = &clock;
        services.workspace = &workspace;
        services.loadSoundIndex = false;
        // The account screens keep their session in memory and reach a closed local port, never
        // the user's keyring or the cloud service.
        services.secrets = &secrets;
        AccountHosts::current().cloudBase = QUrl(QStringLiteral("http://127.0.0.1:9/"));
        AccountHosts::current().googleToken = QUrl(QStringLiteral("http://127.0.0.1:9/token"));
        if (adjust)
            adjust(services);
        reopen(opening);
    }
    // Opens the library and makes the model again over the folder as it is now.
    void reopen(LibraryStore::Opening opening)
    {
        model.reset();
        library = std::make_unique<LibraryStore>(folder, opening);
        model = std::make_unique<AppModel>(library.get(), services);
    }
    // Requests the model still had on their way are aborted with it; their callers end on the
    // next turns of the event loop.
    ~Model()
    {
        model.reset();
        QTest::qWait(20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QTemporaryDir dir;
    QString folder;
    ManualClock clock;
    RecordingWorkspace workspace;
    MemorySecretStore secrets;
    std::unique_ptr<UserDefaults> defaults;
    AppModel::Services services;
    std::unique_ptr<LibraryStore> library;
    std::unique_ptr<AppModel> model;
};

} // namespace LibraryFixture
