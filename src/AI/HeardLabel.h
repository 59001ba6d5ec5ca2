#pragma once

#include <QHashFunctions>
#include <QString>

// One label the classifier heard in a stretch of sound: its identifier as the classifier gives it
// (lower case, words joined by underscores, e.g. "whoosh_swoosh_swish") and the highest confidence,
// 0 to 1, it reached in any window of the stretch.
struct HeardLabel {
    QString name;
    double confidence = 0;

    bool operator==(const HeardLabel&) const = default;
};

inline size_t qHash(const HeardLabel& label, size_t seed = 0)
{
    return qHashMulti(seed, label.name, label.confidence);
}
