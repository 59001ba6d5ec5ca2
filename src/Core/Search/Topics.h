#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

// One Discover tile: a caption, a symbol and the search terms it opens.
struct Topic {
    // The tile's caption; also the topic's identity.
    QString title;
    // Name of the symbol image drawn on the tile.
    QString symbol;
    // The tile's search terms, most telling first.
    QStringList terms;
    // True when the tile's sounds may be of any length; false turns the short-sounds filter on.
    bool anyLength = false;

    const QString& id() const { return title; }

    bool operator==(const Topic&) const = default;
};

size_t qHash(const Topic& topic, size_t seed = 0) noexcept;

namespace Topics {

// The thirteen tiles offered before anything is typed, always in this order.
const QList<Topic>& all();

} // namespace Topics
