#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <array>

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
// face, filled with the theme's tint when it is on or prominent.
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
