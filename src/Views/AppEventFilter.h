#pragma once

// An event filter over the whole application, made and installed once: while it lives, a second
// call does nothing. The filter is the application's child and goes with it.
#include <QCoreApplication>
#include <QPointer>

template <class Filter>
void installAppEventFilterOnce()
{
    static QPointer<Filter> filter;
    QCoreApplication* app = QCoreApplication::instance();
    if (filter || !app)
        return;
    filter = new Filter(app);
    app->installEventFilter(filter);
}
