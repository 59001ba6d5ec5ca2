#pragma once

#include <QColor>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

// One of the six built-in colour themes. Immutable; two themes are equal when all five fields are.
struct AppTheme {
    QString id;   // the stable key kept in the "theme" setting
    QString name; // shown to the user
    QColor tint;  // accent: window tint, selected chips and controls
    QColor start; // first colour of the brand gradient
    QColor end;   // last colour of the brand gradient

    bool operator==(const AppTheme&) const = default;

    static const AppTheme& aurora();
    static const AppTheme& sunset();
    static const AppTheme& ocean();
    static const AppTheme& forest();
    static const AppTheme& rose();
    static const AppTheme& graphite();
    // The six themes in swatch order: aurora, sunset, ocean, forest, rose, graphite.
    static const QList<AppTheme>& all();
    // The theme whose id equals id exactly (case-sensitive), if any.
    static std::optional<AppTheme> find(const QString& id);

    // The nine colours of the 3 x 3 background mesh, row by row from the top left: start, tint and
    // end of each row washed toward white (light) or black (dark) by a fixed fraction per position.
    QList<QColor> mesh(bool dark) const;

    // Mixes a toward b by the fraction k (0 keeps a, 1 gives b) in the OKLab perceptual space;
    // the result is an opaque sRGB colour.
    static QColor mix(const QColor& a, const QColor& b, double k);
};

// Hashes all five fields, like equality.
inline size_t qHash(const AppTheme& theme, size_t seed = 0) noexcept
{
    return qHashMulti(seed, theme.id, theme.name, quint64(theme.tint.rgba64()), quint64(theme.start.rgba64()),
                      quint64(theme.end.rgba64()));
}

// The light-or-dark choice kept in the "appearance" setting.
enum class Appearance { system, light, dark };

namespace Appearances {
// System, Light, Dark: the order in which the choice is offered.
const QList<Appearance>& all();
QString toString(Appearance appearance); // "System", "Light", "Dark"
std::optional<Appearance> fromString(const QString& raw); // exact, case-sensitive
} // namespace Appearances
