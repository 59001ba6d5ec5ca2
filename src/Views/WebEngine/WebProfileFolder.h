#pragma once

#include <QString>
#include <QStringList>

// The web engine's profile folder as a running program holds it: opened without following a link
// and locked, shared, for as long as the object lives, so that another copy of the program can
// tell that the profile is in use.
//
// A sign-out cannot remove the engine's site storage and cache while the engine runs; it leaves a
// marker instead (requestClearing()), and the next start that has the profile to itself removes
// them, before the engine opens them. Only the engine's own folders inside this folder go, through
// the descriptor: a link found there is removed as a link, and a profile folder that is itself a
// link, or another user's, is not used for any of this.
class WebProfileFolder {
public:
    // Makes the folder when missing, opens and locks it, and carries out a clearing that an
    // earlier run asked for when no other copy of the program has the profile open.
    explicit WebProfileFolder(const QString& path);
    ~WebProfileFolder();
    WebProfileFolder(const WebProfileFolder&) = delete;
    WebProfileFolder& operator=(const WebProfileFolder&) = delete;

    // Asks the next start to remove the site storage and the cache. False when the marker could
    // not be left (the folder could not be used).
    bool requestClearing();
    // Why the folder is not used for clearings (a link, another user's), or why the clearing
    // asked for was not carried out or not whole, as a sentence; empty when none of that happened.
    QString problem() const { return problem_; }

    // The engine's folders that a clearing removes: site storage, its quota records and the cache.
    static const QStringList& storageFolders();
    // The marker's name inside the folder.
    static QString markerName();

private:
    void clearIfAsked();

    QString path_;
    int fd_ = -1;
    QString problem_;
};
