#pragma once

#include "Views/Style/Symbols.h"
#include "Views/Style/Typography.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QTimer;

// Small building blocks shared by the screens: text in the secondary and tertiary styles,
// a symbol beside a line of text, glass cards and capsule buttons, and a switch.
namespace ViewKit {

// The palette's text colour at the strength of secondary and tertiary text.
QColor secondary(const QPalette& palette);
QColor tertiary(const QPalette& palette);

enum class Tone { primary, secondary, tertiary };
// The palette's text colour at the strength of a tone.
QColor toneColor(const QPalette& palette, Tone tone);

// A label that shows its text as plain text (never as rich text), in the given style and tone.
QLabel* label(const QString& text, const QFont& font, Tone tone = Tone::primary, QWidget* parent = nullptr);
// Applies a tone to a label now and whenever the palette changes.
void setTone(QLabel* label, Tone tone);
// The same with a fixed colour.
void setColor(QWidget* widget, const QColor& color);

// Takes the style's frame off a field that lies on a face of its own (a capsule, a header) and
// lets it show what lies behind it, while its text colours still follow the palette through a
// change of appearance. The frame is what shows a field's focus, so the shared focus ring takes
// its place: over the edges of `around` (the field itself when null), with corners of radius
// (negative for a capsule), as showFocusRing draws it.
void frameless(QLineEdit* field, qreal radius, QWidget* around = nullptr);

// Shows the focus ring over the edges of `around` (the widget itself when null) while widget has
// the keyboard focus: for what draws no ring of its own (a list, a scrolling page, a field in a
// capsule). radius: of the ring's corners; negative for a capsule. The ring is a child of
// `around` named "focusRing", visible while it shows.
void showFocusRing(QWidget* widget, qreal radius, QWidget* around = nullptr);

// A button drawn as a link: its title in the tint (in font, else its parent's), no face, the
// pointing hand; never a dialog's default button, so Return stays with the dialog's own. Its
// focus shows as the shared ring round the title, not as the style's faint frame.
QPushButton* linkButton(const QString& title, const std::optional<QFont>& font = std::nullopt,
                        QWidget* parent = nullptr);

// The style sheet of thin, quiet scroll bars on glass. It styles the bars alone: the area is
// made transparent by clearing its viewport's background, not by the style sheet.
QString thinScrollBars();

// The width at which a line field shows text whole, as the field lays its text out: the text's
// advance and the overhang of its glyphs, the 2 px the field keeps on each side, 1 px for the
// cursor, its text and contents margins, and what its style draws around them (a frame, a style
// sheet's padding and border).
int fieldWidthFor(const QLineEdit* field, const QString& text);
// Fixes a field's width at the widest of texts, never under least: for a field of times, the
// longest time it can show in the user's locale.
void fitField(QLineEdit* field, const QStringList& texts, int least = 0);

// text wrapped at width into at most maxLines lines (0: no limit); the last line ends with an
// ellipsis when the text goes on.
QStringList wrappedLines(const QString& text, const QFont& font, qreal width, int maxLines);

} // namespace ViewKit

// A symbol followed by a line of plain text, vertically centred, spacing apart. The symbol takes
// the text's colour unless it has a colour of its own.
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString& symbol, const QString& text, const QFont& font, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    QString symbol() const { return symbol_; }
    void setText(const QString& text);
    QString text() const { return text_; }
    void setSymbolBrush(std::optional<QBrush> brush);
    // Without a brush, the symbol takes the palette's text colour at this tone when it is
    // painted (by default the text's own tone).
    void setSymbolTone(std::optional<ViewKit::Tone> tone);
    void setTextColor(std::optional<QColor> color);
    void setTone(ViewKit::Tone tone);
    void setSpacing(int spacing);
    // At most this many lines (0: no limit); the last one ends with an ellipsis when cut.
    void setMaximumLines(int lines);
    void setWrapWidth(int width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList lines(int width) const;
    int textWidthLimit() const;
    QString symbol_;
    QString text_;
    QFont font_;
    std::optional<QBrush> symbolBrush_;
    std::optional<ViewKit::Tone> symbolTone_;
    std::optional<QColor> textColor_;
    ViewKit::Tone tone_ = ViewKit::Tone::primary;
    int spacing_ = 6;
    int maxLines_ = 1;
    int wrapWidth_ = 0;
};

// A flat button of a toolbar or a row: a symbol with an optional title beside it. It shows a
// rounded background under the pointer and while pressed, and a rounded ring in the theme's tint
// while it has the keyboard focus, where the platform style would draw square frames.
class ToolbarButton : public QToolButton {
    Q_OBJECT
public:
    explicit ToolbarButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A widget whose background is a glass card: a rounded rectangle of the given radius, or a
// capsule with a negative radius.
class GlassCard : public QFrame {
    Q_OBJECT
public:
    explicit GlassCard(qreal radius, QWidget* parent = nullptr);
    void setRadius(qreal radius);
    void setTint(std::optional<QColor> tint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    std::optional<QColor> tint_;
};

// A capsule button on glass: a title with an optional symbol before it. Prominent buttons are
// filled with the theme's tint and draw white text; a destructive one draws red text.
class GlassButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { plain, prominent, destructive };
    GlassButton(const QString& title, const QString& symbol = {}, Kind kind = Kind::plain, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setKind(Kind kind);
    Kind kind() const { return kind_; }
    // A circle around the symbol instead of a capsule (no title).
    void setCircle(bool circle, int side);
    // Tints plain glass (toggle buttons that are on).
    void setTint(std::optional<QColor> tint);
    std::optional<QColor> tint() const { return tint_; }
    void setFont(const QFont& font);
    void setPadding(int horizontal, int vertical);
    // While busy, a spinner (Spinner's arc, in the title's colour) takes the symbol's place.
    void setBusy(bool busy);
    bool isBusy() const { return busyTimer_ != nullptr; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Whether a symbol or the spinner stands before the title.
    bool hasMark() const { return !symbol_.isEmpty() || isBusy(); }
    QString symbol_;
    QTimer* busyTimer_ = nullptr;
    int busyPhase_ = 0;
    Kind kind_;
    bool circle_ = false;
    int side_ = 0;
    std::optional<QColor> tint_;
    QFont font_;
    int padH_ = 16;
    int padV_ = 9;
};

// An on-off switch with its title at the leading edge.
class Toggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit Toggle(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};
