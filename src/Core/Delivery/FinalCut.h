#pragma once

#include "Platform/Clock.h"
#include "Platform/UserFacingError.h"
#include "Platform/Workspace.h"

#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

// Hands exported audio files to Final Cut Pro (on this platform: the installed editor that
// imports FCPXML) as an FCPXML 1.10 document of one event.
namespace FinalCut {

// One exported audio file.
struct Clip {
    QString name;
    QUrl file;
    qint64 frames = 0;
    double sampleRate = 0;
    int channels = 0;

    bool operator==(const Clip&) const = default;
};

// The document could not be written; the sentence names the file, its folder and the reason, as
// every failed save does.
class WriteError : public UserFacingErrorBase<WriteError> {
public:
    WriteError(QString fileName, QString folder, QString message)
        : fileName_(std::move(fileName)), folder_(std::move(folder)), message_(std::move(message))
    {
    }
    QString fileName() const { return fileName_; }
    // The file system's own message ("No space left on device").
    QString message() const { return message_; }
    QString sentence() const override;

private:
    QString fileName_;
    QString folder_;
    QString message_;
};

// Where Final Cut Pro is, asked of the workspace every time.
std::optional<QUrl> appURL(Workspace& workspace = Workspace::shared());
bool isInstalled(Workspace& workspace = Workspace::shared());
// The name the editor goes by on this computer: the Name of its desktop entry, at most 60
// characters; "DaVinci Resolve" when it has none or is not installed.
QString editorName(Workspace& workspace = Workspace::shared());

// The document text for clips, in their order, in one event named eventName.
QString fcpxml(const std::vector<Clip>& clips, const QString& eventName);

// "Vantorell <Unix seconds>.fcpxml", or with " 2", " 3" … before the extension while that name
// is taken in folder.
QString documentName(const QString& folder, qint64 unixSeconds);

// Writes the document into the folder `to` and opens it with Final Cut Pro: true. Without Final
// Cut Pro, or when it cannot be started, shows the document in the file manager instead: false.
// Throws WriteError when the document cannot be written; nothing is opened then.
bool send(const std::vector<Clip>& clips, const QString& to, const QString& eventName,
          Workspace& workspace = Workspace::shared(), const Clock& clock = Clock::system());

} // namespace FinalCut
