#pragma once

#include <QWidget>

// A screen of the main window's sections. A screen may put items into the window's toolbar
// while it is shown (the library's search field and buttons); the window takes them when the
// screen is made and drops them with it.
class SectionScreen : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // The items for the toolbar's trailing side, owned by the screen; null for none.
    virtual QWidget* toolbarItems() { return nullptr; }
    // The screen a widget lies in, or null.
    static SectionScreen* of(QWidget* widget);
};

// The honest stand-in of a screen that is not part of this build yet.
class PlaceholderScreen : public SectionScreen {
    Q_OBJECT
public:
    PlaceholderScreen(const QString& symbol, const QString& title, const QString& text, QWidget* parent = nullptr);
    QString title() const { return title_; }

private:
    QString title_;
};
