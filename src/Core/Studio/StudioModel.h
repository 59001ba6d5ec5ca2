#pragma once

#include "Audio/EffectSettings.h"
#include "Platform/AudioBuffer.h"
#include "Platform/AudioPlayer.h"
#include "Platform/UserFacingError.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class Clock;

// A mix that could not be made because clips of it could not be rendered.
class MixError : public UserFacingErrorBase<MixError> {
public:
    explicit MixError(QString sentence) : sentence_(std::move(sentence)) {}
    QString sentence() const override { return sentence_; }

private:
    QString sentence_;
};

// The Studio: a small multitrack project held in memory (tracks of clips, each clip a window onto
// a library sound file with its own effects), its selection, tool, zoom and playhead, editing with
// undo, the mixdown, and playback, skimming and audition of the mix. One object, on the main
// thread, for the whole run; nothing of the project is written to disk.
class StudioModel : public QObject {
    Q_OBJECT
public:
    // A region on a track: part of a sound file placed at a time.
    struct Clip {
        QUuid id;
        QString name;
        QString source;            // path of the sound file
        double sourceDuration = 0; // seconds of the whole file
        QList<float> bins;         // peaks 0 ... 1 spread over the whole file
        double srcStart = 0;       // used range of the file, seconds
        double srcEnd = 0;
        double offset = 0; // start on the timeline, seconds, never negative
        EffectSettings fx;
        bool muted = false;

        bool operator==(const Clip&) const = default;

        // The speed the clip plays at: its effect speed, at least 0.25.
        double speed() const { return std::max(fx.speed, 0.25); }
        // Seconds on the timeline: the source range over the speed, at least 0.02.
        double length() const;
        double end() const { return offset + length(); }
    };

    struct Track {
        QUuid id;
        QString name;
        double volume = 1; // linear
        bool muted = false;
        bool solo = false;
        QList<Clip> clips; // in the order they were added
        int colorIndex = 0; // palette entry, taken modulo the palette size

        bool operator==(const Track&) const = default;
    };

    enum class Tool { pointer, scissors };

    // Where a clip is: the index of its track and its index in that track's clips.
    struct Location {
        int track = 0;
        int clip = 0;
        bool operator==(const Location&) const = default;
    };

    struct Options {
        // Time of the playback tick, skim snippets, audition ends and effect-edit coalescing;
        // the system clock when null.
        Clock* clock = nullptr;
        // Outputs of the mix, skim and audition players; the player's default when empty.
        AudioPlayer::OutputFactory outputFactory;
        // Where rendered mixes and auditions are written: the private temporary folder's "Studio"
        // when empty, whose renders left by earlier runs go at construction (where no other
        // running copy may be using them).
        QString scratchFolder;
    };

    static constexpr int historyDepth = 60;
    static constexpr double shortestRange = 0.02;
    static constexpr double snapPoints = 10;
    // Cuts closer than this to a clip's edge are refused.
    static constexpr double shortestCut = 0.001;

    explicit StudioModel(QObject* parent = nullptr);
    explicit StudioModel(Options options, QObject* parent = nullptr);
    ~StudioModel() override;

    // Observable state. Setters notify only on a change.
    QString name() const { return name_; }
    void setName(const QString& name);
    const QList<Track>& tracks() const { return tracks_; }
    std::optional<QUuid> selected() const { return selected_; }
    void setSelected(std::optional<QUuid> id);
    const QSet<QUuid>& also() const { return also_; }
    void setAlso(const QSet<QUuid>& ids);
    double playhead() const { return playhead_; }
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    bool isPlaying() const { return isPlaying_; }
    bool isRendering() const { return isRendering_; }
    double level() const { return level_; }
    const QHash<QUuid, double>& trackLevels() const { return trackLevels_; }
    double masterVolume() const { return masterVolume_; }
    Tool tool() const { return tool_; }
    void setTool(Tool tool);
    bool snap() const { return snap_; }
    void setSnap(bool on);
    bool skimming() const { return skimming_; }
    void setSkimming(bool on);
    bool audioSkimming() const { return audioSkimming_; }
    void setAudioSkimming(bool on);
    std::optional<double> skimTime() const { return skimTime_; }
    std::optional<QUuid> auditioning() const { return auditioning_; }
    std::optional<double> snapEdge() const { return snapEdge_; }
    const QList<QList<Track>>& history() const { return history_; }
    // The sentence of the last render or playback failure, empty when there is none. Each failure
    // is also announced once through failed(), which the app shows as an error notice.
    QString error() const { return error_; }
    void clearError();
    // Counts the changes that alter the sound of the mix.
    int revision() const { return revision_; }

    // Derived values.
    double duration() const;
    bool isEmpty() const;
    std::optional<Clip> selectedClip() const;
    QSet<QUuid> selection() const;
    std::optional<Clip> focusClip() const;
    std::optional<Location> locate(const QUuid& id) const;
    std::optional<Clip> clip(const QUuid& id) const;

    // Selection.
    void select(const QUuid& id, bool extend);
    void selectAll();

    // Building blocks of the edits and of the actions that add clips.
    void pushHistory();
    void changed();
    // A track where a clip of that length fits from that time; appends a new track when none has room.
    int trackWithRoom(double from, double length);
    Track newTrack() const;
    // Appends a clip to a track and makes it the only selection (no undo step, no change mark:
    // the caller takes the step before and marks the change after).
    void appendClip(int track, const Clip& clip);

    // Editing.
    void undo();
    void addTrack();
    void setTrackColor(const QUuid& id, int index);
    void removeTrack(const QUuid& id);
    void renameTrack(const QUuid& id, const QString& name);
    void setTrack(const QUuid& id, const std::function<void(Track&)>& change);
    void setMaster(double value);
    void deleteSelected();
    void duplicateSelected();
    void toggleMuteSelection();
    void toggleMute(const QUuid& id);
    void split(const QUuid& id, double time);
    void splitAtSkimmer(std::optional<QUuid> preferring);
    // The same with the skimmer time the pointer had when the cut was asked for: a menu cuts
    // where it was opened, whatever the skimmer did while it was open.
    void splitAtSkimmer(std::optional<QUuid> preferring, std::optional<double> skimmer);
    void setFX(const EffectSettings& fx);
    void setOffset(const QUuid& id, double time);
    void setSourceRange(const QUuid& id, std::optional<double> start, std::optional<double> end);
    void rename(const QUuid& id, const QString& name);

    // Moving and trimming: one gesture is beginDrag, any number of drag or trim calls with totals
    // since the press, and endDrag; the gesture is one undo step.
    void beginDrag(const QUuid& id);
    void drag(const QUuid& id, double dx, int dTracks);
    void trim(const QUuid& id, bool fromStart, double dx);
    void endDrag();

    // What a mix does with clips that cannot be rendered: playing, they sound as silence and are
    // named in error(); a mix that is written must not quietly lose them.
    enum class Unrenderable { playAsSilence, failTheMix };
    // The whole project mixed in the internal format. Throws RenderError::memory when no buffer
    // can be made, and MixError naming the clips that cannot be rendered when told to fail.
    QCoro::Task<AudioBuffer> mixdown(Unrenderable unrenderable = Unrenderable::playAsSilence);
    // Why a mix that must not lose clips cannot be made where a clip of it is longer than the
    // audio engine renders through its effects: "“Rain” couldn't be processed, so the mix wasn't
    // made: a part with Reverb on can be at most 9 minutes 57 seconds long. Choose a shorter
    // part." None where the engine renders every clip the mix holds.
    std::optional<QString> tooLongToMix() const;
    // Gives the peaks to every clip of that source file.
    void setBins(const QList<float>& bins, const QString& source);

    // Playback, skimming and audition.
    void play();
    void togglePlay();
    void stop();
    void seek(double time);
    void skim(std::optional<double> time);
    void audition(const QUuid& id);
    void stopAudition();
    // Estimated level of every track at a timeline time, from the clips' stored peaks.
    QHash<QUuid, double> meterLevels(double time) const;

    // The file of the last rendered mix (empty when none); the players of the mix and of an
    // audition, for tests and meters.
    QString renderedFile() const { return renderedFile_; }
    QString auditionFile() const { return auditionFile_; }
    bool isRenderedMixValid() const { return !renderedFile_.isEmpty() && renderedRevision_ == revision_; }
    bool isPreparingSkim() const { return preparingSkim_; }
    AudioPlayer* player() const { return player_.get(); }
    AudioPlayer* skimPlayer() const { return skimPlayer_.get(); }
    AudioPlayer* auditionPlayer() const { return auditionPlayer_.get(); }

    // One sentence naming the clips that could not be rendered, with the first failure's sentence:
    // "couldn't be read" when every one of them failed reading its file, and whether they play as
    // silence or stopped a mix from being made.
    static QString unrenderedClipsSentence(const QStringList& names, const QString& reason, bool unreadable,
                                           Unrenderable unrenderable);

signals:
    void nameChanged();
    void tracksChanged();
    void selectedChanged();
    void alsoChanged();
    void playheadChanged();
    void zoomChanged();
    void isPlayingChanged();
    void isRenderingChanged();
    void levelChanged();
    void trackLevelsChanged();
    void masterVolumeChanged();
    void toolChanged();
    void snapChanged();
    void skimmingChanged();
    void audioSkimmingChanged();
    void skimTimeChanged();
    void auditioningChanged();
    void snapEdgeChanged();
    void historyChanged();
    void errorChanged();
    // A render, read or player failure, once each, with its sentence.
    void failed(const QString& sentence);

private:
    struct DragOrigin {
        QUuid id;
        double offset = 0;
        int track = 0;
        double srcStart = 0;
        double srcEnd = 0;
    };
    struct GroupEntry {
        double offset = 0;
        int track = 0;
    };

    Clock& clock() const;
    // The clips the mix holds (those that sound, as mute and solo leave them), each with its gain.
    QList<std::pair<Clip, float>> mixedClips() const;
    Clip* clipAt(const Location& at);
    void setTracks(QList<Track> tracks);
    void setPlayhead(double seconds);
    void setIsPlaying(bool on);
    void setIsRendering(bool on);
    void setLevel(double value);
    void setTrackLevels(QHash<QUuid, double> levels);
    void setSkimTime(std::optional<double> time);
    void setAuditioning(std::optional<QUuid> id);
    void setSnapEdge(std::optional<double> edge);
    void setError(const QString& sentence);
    void dropMissingSelected();
    void restartIfWasPlaying(bool wasPlaying);

    bool lies(const Clip& clip, double time) const;
    void splitAtPlayhead();
    void splitSelection(double time);
    QUuid cut(int track, int clip, double time);
    std::optional<double> nearestEdge(double time, const QSet<QUuid>& excluding) const;

    QCoro::Task<> ensureRendered();
    QCoro::Task<> writeMixFile(QString path, std::shared_ptr<const AudioBuffer> mix);
    QCoro::Task<> startPlayback(quint64 token);
    QCoro::Task<> runAudition(quint64 token, Clip clip, float gain);
    QCoro::Task<> prepareSkimMix();
    void scheduleTick(quint64 token);
    void tick();
    void playSkimSound(double time);
    void endSkimSound();
    std::unique_ptr<AudioPlayer> makePlayer();
    QString scratchPath() const;
    static void removeScratchFile(const QString& path);
    // Removes the mix file at path unless its writing goes on (which then removes it).
    void dropMixFile(const QString& path);

    Options options_;

    QString name_ = QStringLiteral("My Mix");
    QList<Track> tracks_;
    std::optional<QUuid> selected_;
    QSet<QUuid> also_;
    double playhead_ = 0;
    double zoom_ = 110;
    bool isPlaying_ = false;
    bool isRendering_ = false;
    double level_ = 0;
    QHash<QUuid, double> trackLevels_;
    double masterVolume_ = 1;
    Tool tool_ = Tool::pointer;
    bool snap_ = true;
    bool skimming_ = true;
    bool audioSkimming_ = true;
    std::optional<double> skimTime_;
    std::optional<QUuid> auditioning_;
    std::optional<double> snapEdge_;
    QList<QList<Track>> history_;
    QString error_;

    std::optional<qint64> lastEditPushMs_;
    int revision_ = 0;
    int renderedRevision_ = -1;
    QString renderedFile_;
    std::shared_ptr<const AudioBuffer> renderedMix_;
    // Mix files still being written: each is removed by its writing when that ends, if no longer
    // wanted, and by the end of the run where that comes first.
    QSet<QString> writingMixes_;

    std::unique_ptr<AudioPlayer> player_;
    // Every start of playback and every stop gets a new token; a start that finishes its render
    // under an older token plays nothing. The tick timer runs under the token of its start.
    quint64 playToken_ = 0;
    std::unique_ptr<AudioPlayer> skimPlayer_;
    QString skimPlayerFile_;
    quint64 skimStopToken_ = 0;
    double lastSkimSound_ = -1;
    bool preparingSkim_ = false;
    std::unique_ptr<AudioPlayer> auditionPlayer_;
    QString auditionFile_;
    quint64 auditionToken_ = 0;

    std::optional<DragOrigin> dragOrigin_;
    // Every selected clip at the start of the gesture, in project order.
    QList<std::pair<QUuid, GroupEntry>> dragGroup_;
};
