#pragma once

#include <QObject>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

// Something a fake service awaits until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    bool isOpen = false;
    void open()
    {
        isOpen = true;
        emit opened();
    }
    QCoro::Task<> wait()
    {
        if (!isOpen) {
            auto opening = qCoro(this, &Gate::opened);
            co_await std::move(opening);
        }
    }

signals:
    void opened();
};
