/*
 * Keeps the built-in themes in a constant table, turns it once into a shared list of AppTheme
 * values and derives washed background colours from them. Mixing takes sRGB through linear light
 * into OKLab, interpolates there and returns by the inverse steps; mesh() is built on it. The
 * light-or-dark choice is converted to and from text by one shared spelling.
 */
#include "Views/Style/AppTheme.h"

#include <QtMath>
#include <cmath>

namespace {

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

// Colours are red, green and blue fractions from 0 to 1. The row stays plain data, so the QColor
// and QString values are built only when all() first runs.
struct ThemeRow {
    const char* id;
    const char* name;
    double tint[3];
    double start[3];
    double end[3];
};

// The built-in themes, in swatch order.
const ThemeRow themeRows[] = {
    {"aurora", "Aurora", {0.40, 0.48, 1.00}, {0.24, 0.78, 1.00}, {0.68, 0.42, 1.00}},
    {"sunset", "Sunset", {1.00, 0.45, 0.35}, {1.00, 0.75, 0.30}, {0.95, 0.30, 0.55}},
    {"ocean", "Ocean", {0.10, 0.60, 0.85}, {0.20, 0.90, 0.80}, {0.20, 0.45, 0.95}},
    {"forest", "Forest", {0.20, 0.65, 0.45}, {0.55, 0.85, 0.35}, {0.15, 0.60, 0.60}},
    {"rose", "Rose", {0.90, 0.35, 0.60}, {1.00, 0.60, 0.70}, {0.70, 0.35, 0.95}},
    {"graphite", "Graphite", {0.55, 0.58, 0.68}, {0.78, 0.80, 0.88}, {0.45, 0.48, 0.60}},
};

// How far each mesh position is washed toward white (light) or black (dark), row by row.
const double meshLight[9] = {0.86, 0.82, 0.88, 0.84, 0.78, 0.86, 0.90, 0.85, 0.88};
const double meshDark[9] = {0.90, 0.82, 0.85, 0.86, 0.70, 0.78, 0.92, 0.84, 0.88};

// Undoes the sRGB transfer curve, since the OKLab matrices expect linear light: 0.5 becomes about
// 0.214. The straight piece near black meets the power curve at 0.04045.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double toGamma(double c)
{
    // A mix in OKLab can land outside the sRGB gamut, so a channel may come out slightly below 0
    // or above 1; it is cut to the range before encoding.
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

struct Lab {
    double L, a, b;
};

Lab toOklab(const QColor& c)
{
    const double r = toLinear(c.redF()), g = toLinear(c.greenF()), b = toLinear(c.blueF());
    // The weights of each row add up to 1, so a grey gives three equal cone values, and a and b
    // come out at practically 0.
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

QColor fromOklab(const Lab& lab)
{
    // Cubing undoes the cube roots of toOklab(). The two sets of matrices are inverses of each
    // other and have to be changed together.
    const double l = std::pow(lab.L + 0.3963377774 * lab.a + 0.2158037573 * lab.b, 3);
    const double m = std::pow(lab.L - 0.1055613458 * lab.a - 0.0638541728 * lab.b, 3);
    const double s = std::pow(lab.L - 0.0894841775 * lab.a - 1.2914855480 * lab.b, 3);
    const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double b = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    return QColor::fromRgbF(float(toGamma(r)), float(toGamma(g)), float(toGamma(b)));
}

} // namespace

const QList<AppTheme>& AppTheme::all()
{
    // Built on the first call and kept until the program ends, so the references handed out by
    // all() and the named getters stay valid.
    static const QList<AppTheme> themes = [] {
        QList<AppTheme> list;
        for (const ThemeRow& row : themeRows)
            list.append({QString::fromLatin1(row.id), QString::fromLatin1(row.name),
                         rgb(row.tint[0], row.tint[1], row.tint[2]), rgb(row.start[0], row.start[1], row.start[2]),
                         rgb(row.end[0], row.end[1], row.end[2])});
        return list;
    }();
    return themes;
}

// These getters pick by position, so reordering themeRows or inserting a row before the last means
// adjusting the indices here.
const AppTheme& AppTheme::aurora() { return all()[0]; }
const AppTheme& AppTheme::sunset() { return all()[1]; }
const AppTheme& AppTheme::ocean() { return all()[2]; }
const AppTheme& AppTheme::forest() { return all()[3]; }
const AppTheme& AppTheme::rose() { return all()[4]; }
const AppTheme& AppTheme::graphite() { return all()[5]; }

std::optional<AppTheme> AppTheme::find(const QString& id)
{
    for (const AppTheme& theme : all()) {
        if (theme.id == id)
            return theme;
    }
    return std::nullopt;
}

QColor AppTheme::mix(const QColor& a, const QColor& b, double k)
{
    // k is not clamped: a value outside 0 to 1 extrapolates past a or b. Black is 0 in all three
    // coordinates, so mixing toward it by 0.90 leaves a tenth of each.
    const Lab x = toOklab(a), y = toOklab(b);
    return fromOklab({x.L + (y.L - x.L) * k, x.a + (y.a - x.a) * k, x.b + (y.b - x.b) * k});
}

QList<QColor> AppTheme::mesh(bool dark) const
{
    const QColor toward = dark ? QColor(Qt::black) : QColor(Qt::white);
    const double* k = dark ? meshDark : meshLight;
    const QColor source[3] = {start, tint, end};
    QList<QColor> colours;
    colours.reserve(9);
    // i % 3 gives the column and so the source colour, while i itself picks the fraction. The
    // centre, i = 4, is the tint, moved 0.78 toward white or 0.70 toward black.
    for (int i = 0; i < 9; ++i)
        colours.append(mix(source[i % 3], toward, k[i]));
    return colours;
}

const QList<Appearance>& Appearances::all()
{
    static const QList<Appearance> list = {Appearance::system, Appearance::light, Appearance::dark};
    return list;
}

QString Appearances::toString(Appearance appearance)
{
    switch (appearance) {
    case Appearance::light:
        return QStringLiteral("Light");
    case Appearance::dark:
        return QStringLiteral("Dark");
    case Appearance::system:
        break;
    }
    // Reached for system, and also for a value outside the enum.
    return QStringLiteral("System");
}

std::optional<Appearance> Appearances::fromString(const QString& raw)
{
    // Compares against toString(), so reading and writing cannot drift apart. Other text, the
    // empty string included, gives no value.
    for (Appearance appearance : all()) {
        if (toString(appearance) == raw)
            return appearance;
    }
    return std::nullopt;
}
