#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <array>
#include <functional>

class QPainter;
class QRectF;

// The Studio's own look: neutral greys and translucent layers that follow the light or dark
// appearance, one warm selection colour, six track colours and one compact button.
namespace FCP {

// Whether the Studio draws in its dark appearance now (the program's appearance setting).
bool isDark();

QColor text(bool dark);
QColor dim(bool dark);
QColor field(bool dark);
QColor button(bool dark);
QColor bg(bool dark);
QColor panel(bool dark);
QColor bar(bool dark);
QColor line(bool dark);
QColor playhead(bool dark);
QColor skimmer(bool dark);
QColor grid(bool dark);
QColor laneAlt(bool dark);
// The same in both appearances: the selection outline and the snap line.
QColor select();

// The accent: the current theme's tint.
QColor tint();

// Keeps a widget's text colour on one of these colours, also when the appearance changes.
void followColour(QWidget* widget, QColor (*colour)(bool dark));

// Styles a text field on the field colour (rounded, with padding), also when the appearance
// changes; or, with `fill` none, a borderless field on whatever lies beneath.
void styleField(QWidget* field, int radius, const QString& padding, bool fill = true);
// Fills a plain widget (a rule) with the line colour, also when the appearance changes.
void styleRule(QWidget* rule);

// c with every channel moved by delta on the 0 ... 1 scale (alpha kept).
QColor shifted(const QColor& c, double delta);

} // namespace FCP

// Cheap translucent paint on Qt's raster engine. It hands every blended fill of 96 spans or more
// (a span is a run of pixels in one row) to its thread pool, and that round trip costs far more
// than the few pixels of a line or an edge, most of all on a busy machine. So tall translucent
// paint goes in bands of fewer rows, and a translucent layer over a backdrop that is known goes
// down as the opaque colour it makes (opaque paint never leaves the painting thread).
namespace Canvas {

// top laid over bottom, as one opaque colour (bottom taken as opaque).
QColor over(const QColor& top, const QColor& bottom);
// Fills r (unantialiased); a translucent colour in bands of rows.
void fill(QPainter& p, const QRectF& r, const QColor& colour);
// Runs paint once for each band of a few rows of area, clipped to the band: for translucent
// shapes (edges, outlines, triangles) that cover many rows.
void inBands(QPainter& p, const QRectF& area, const std::function<void()>& paint);

} // namespace Canvas

// The six track colours and their names; a track's colour is entry colorIndex modulo 6.
namespace StudioPalette {
inline constexpr int count = 6;
const std::array<QColor, count>& colors();
const std::array<QString, count>& names();
// The entry for a colour index (never negative in the model; wrapped either way here).
int wrap(int colorIndex);
QColor color(int colorIndex);
} // namespace StudioPalette

// The compact button of the Studio's toolbar, panels and sheets: an icon or a word on a rounded
// face, filled with the theme's tint when it is on or prominent. It is in the Tab order (a click
// does not take the focus) and shows a ring while it has the focus; Return or Enter presses it.
// Space never does: it goes on to the screen, where it starts and stops the playback.
class FCPButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Style {
        bool on = false;
        bool prominent = false;
        bool text = false;
        bool tight = false;
    };

    // What the face looks like in one state.
    struct Face {
        QColor fill;       // before the brightness shift
        double brightness; // added to the fill's channels
        QColor label;
        bool filled;
        // The colour the face is painted with: the fill after the brightness shift, darkened
        // again where the shift would leave a white label under 4.5:1 (a filled face under the
        // pointer).
        QColor painted() const;
    };
    static Face face(const Style& style, bool enabled, bool pressed, bool hovering, bool dark);

    // symbol: an icon name (may be empty); title: the word(s) shown when style.text is set.
    FCPButton(const QString& symbol, const QString& title, Style style, QWidget* parent = nullptr);

    Style style() const { return style_; }
    void setStyle(Style style);
    void setOn(bool on);
    void setSymbol(const QString& symbol);
    void setTitle(const QString& title);
    QString title() const { return title_; }
    QString symbol() const { return symbol_; }
    // Labels wider than the button may shrink to this share of their size before they are cut.
    void setMinimumScale(double scale) { minimumScale_ = scale; }
    // The label's text size (12 unless set).
    void setLabelSize(double pixels);
    // Stretch to the width the layout gives instead of the label's own.
    void setStretch(bool stretch);
    bool isHovering() const { return hovering_; }
    // Shows a turning progress arc in place of the label.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QFont labelFont() const;
    Style style_;
    QString symbol_;
    QString title_;
    bool hovering_ = false;
    bool stretch_ = false;
    double minimumScale_ = 1;
    double labelSize_ = 12;
    bool busy_ = false;
    int turn_ = 0;
    class QTimer* spin_ = nullptr;
};
