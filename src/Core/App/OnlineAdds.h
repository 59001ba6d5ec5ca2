#pragma once

#include "Core/Common/OnlineSound.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>

// Adds chosen online sounds to the library a few at a time, for as long as the program runs: the
// screen that chose them may go meanwhile. Sounds handed over while a run goes on join it; when
// the last one ends, one notice tells how many were added and how many failed. Lives on the main
// thread.
class OnlineAdds : public QObject {
    Q_OBJECT
public:
    // Downloads and imports one sound without a notice of its own; true on success.
    using Adder = std::function<QCoro::Task<bool>(OnlineSound sound)>;
    // Shows a notice.
    using Say = std::function<void(const QString& text, bool error)>;

    static constexpr int atOnce = 3;

    OnlineAdds(Adder adder, Say say, QObject* parent = nullptr);

    // Queues the sounds not already queued or being added, and starts work on them.
    void add(const QList<OnlineSound>& sounds);
    // Whether a run is going on.
    bool isRunning() const { return running_ > 0; }
    // Whether the sound is queued or being added.
    bool isBusy(const QString& id) const { return busy_.contains(id); }
    const QSet<QString>& busy() const { return busy_; }

signals:
    // A sound's add ended; added tells whether it is in the library now.
    void finished(const QString& id, bool added);
    // isRunning() or busy() changed.
    void changed();

private:
    QCoro::Task<> work();

    Adder adder_;
    Say say_;
    std::deque<OnlineSound> queue_;
    QSet<QString> busy_;
    int running_ = 0;
    int added_ = 0;
    int failed_ = 0;
};
