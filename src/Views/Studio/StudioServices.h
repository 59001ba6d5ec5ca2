#pragma once

#include "Audio/AudioExporter.h"
#include "Core/Library/SoundItem.h"
#include "Core/Common/OnlineSound.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <optional>

class OnlinePreviewer;
class StudioModel;

// How the Studio's mix is written for the library or for sharing.
struct StudioShareOptions {
    QString name;
    QStringList tags;
    ExportPreset preset = ExportPreset::anyEditor;
    double fadeIn = 0;
    double fadeOut = 0;
    bool operator==(const StudioShareOptions&) const = default;
};

// What the Studio screen needs of the rest of the program: the Studio model, the library, the
// previewer and the actions that bring sounds in and send mixes out. The program's app model
// provides them; tests give fakes.
class StudioServices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual StudioModel& studio() = 0;
    virtual OnlinePreviewer& previewer() = 0;

    // The library's sounds in library order, and the folder of their files.
    virtual QList<SoundItem> librarySounds() const = 0;
    virtual QString libraryFolder() const = 0;
    // The folder the program saves to (the one chosen in the settings, else the Desktop): where a
    // file dialog of the Studio opens.
    virtual QString saveFolder() const = 0;

    virtual bool isWorking() const = 0;
    virtual bool shortOnlyByDefault() const = 0;
    virtual bool hideCreditSounds() const = 0;

    // The whole sound as a new clip at a time (the playhead when none), neutral effects.
    virtual void addToStudio(const SoundItem& item, std::optional<double> at) = 0;
    virtual QCoro::Task<> importIntoStudio() = 0;
    virtual QCoro::Task<> dropIntoStudio(QList<QUrl> urls, double at) = 0;
    virtual QCoro::Task<> addOnlineToStudio(OnlineSound sound) = 0;
    virtual QCoro::Task<> addMixToLibrary(StudioShareOptions options) = 0;
    // The file of the mix ready to hand on, or none (the failure has been reported).
    virtual QCoro::Task<std::optional<QString>> prepareShare(StudioShareOptions options) = 0;
    // Saves a copy of a shared file at target without losing the old target on a failure, which
    // it reports itself.
    virtual QCoro::Task<> saveCopy(QString file, QString target) = 0;

    // The Discover tab's searches: the offline index (never fails) and one online page (throws
    // the search's error). The program's own searches unless a subclass replaces them.
    virtual QCoro::Task<QList<OnlineSound>> searchOffline(QString original, QString freeText, bool arabic,
                                                          std::optional<double> maxSeconds);
    virtual QCoro::Task<QList<OnlineSound>> searchOnline(QString freeText, std::optional<double> maxSeconds);
    // The sentence of a failed online search.
    virtual QString searchFailure(std::exception_ptr error) const;

signals:
    void libraryChanged();
    void isWorkingChanged();
};
