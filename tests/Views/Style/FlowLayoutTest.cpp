#include "Views/Style/FlowLayout.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A widget that asks for exactly one size.
class Box : public QWidget {
public:
    Box(int w, int h, QWidget* parent = nullptr) : QWidget(parent), hint_(w, h) {}
    QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

struct Case {
    const char* what;
    int spacing;
    std::optional<int> width;
    QList<QSize> items;
    QSize size;
    QList<QPoint> places;
};

} // namespace

// Catches wrong wrapping (a row that wraps one item early or late), spacing counted into the
// reported width, the first item of a row moved down, and squeezed wide items.
TEST(FlowLayout, sizesAndPlacesRows)
{
    const QList<Case> cases = {
        {"three in 100", 8, 100, {{40, 20}, {40, 20}, {40, 20}}, {88, 48}, {{0, 0}, {48, 0}, {0, 28}}},
        {"open width fits six of 100 exactly", 0, std::nullopt, QList<QSize>(10, QSize(100, 10)), {600, 20},
         {{0, 0}, {100, 0}, {200, 0}, {300, 0}, {400, 0}, {500, 0}, {0, 10}, {100, 10}, {200, 10}, {300, 10}}},
        {"one wider than the row", 8, 300, {{700, 30}}, {700, 30}, {{0, 0}}},
        {"wide item after a small one wraps and overflows", 4, 100, {{20, 10}, {150, 12}, {20, 10}}, {150, 40},
         {{0, 0}, {0, 14}, {0, 30}}},
        {"row height is the tallest item", 5, 100, {{30, 10}, {30, 25}, {30, 10}, {50, 5}}, {100, 35},
         {{0, 0}, {35, 0}, {70, 0}, {0, 30}}},
        {"nothing", 8, 100, {}, {0, 0}, {}},
    };
    for (const Case& c : cases) {
        QWidget host;
        auto* layout = new FlowLayout(c.spacing, &host);
        for (const QSize& s : c.items)
            layout->addWidget(new Box(s.width(), s.height()));
        EXPECT_EQ(layout->sizeThatFits(c.width), c.size) << c.what;
        const QList<QRect> places = layout->placements(QRect(0, 0, c.width.value_or(FlowLayout::openWidth), 1000));
        ASSERT_EQ(places.size(), c.places.size()) << c.what;
        for (int i = 0; i < places.size(); ++i) {
            EXPECT_EQ(places[i].topLeft(), c.places[i]) << c.what << " item " << i;
            EXPECT_EQ(places[i].size(), c.items[i]) << c.what << " item " << i;
        }
    }
}

// Catches placement that ignores the bounds' origin or the margins, hidden widgets that still
// take room, and a height for width that disagrees with the placement.
TEST(FlowLayout, laysOutRealWidgetsInsideMargins)
{
    QWidget host;
    auto* layout = new FlowLayout(6, &host);
    layout->setContentsMargins(10, 5, 10, 5);
    auto* a = new Box(50, 20);
    auto* hidden = new Box(50, 20);
    auto* b = new Box(50, 20);
    auto* c = new Box(50, 20);
    for (QWidget* w : {static_cast<QWidget*>(a), static_cast<QWidget*>(hidden), static_cast<QWidget*>(b), static_cast<QWidget*>(c)})
        layout->addWidget(w);
    hidden->hide();

    EXPECT_TRUE(layout->hasHeightForWidth());
    EXPECT_EQ(layout->heightForWidth(126), 5 + 20 + 6 + 20 + 5); // 106 px inside: two per row
    EXPECT_EQ(layout->sizeHint(), QSize(10 + 162 + 10, 5 + 20 + 5));

    host.resize(126, 200);
    layout->setGeometry(QRect(0, 0, 126, 200));
    EXPECT_EQ(a->geometry(), QRect(10, 5, 50, 20));
    EXPECT_EQ(b->geometry(), QRect(66, 5, 50, 20));
    EXPECT_EQ(c->geometry(), QRect(10, 31, 50, 20));

    layout->setSpacing(0);
    EXPECT_EQ(layout->heightForWidth(126), 5 + 20 + 20 + 5);
}
