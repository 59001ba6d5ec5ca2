#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <poll.h>
#include <unistd.h>

// A private X server for one test: Xvfb on a display it picks itself.
class Xvfb {
public:
    ~Xvfb()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            server_.waitForFinished(5000);
        }
    }

    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

    // Starts the server and waits until it names its display; false when it could not.
    bool start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start();
        ::close(fds[1]);
        QByteArray number;
        pollfd pfd{fds[0], POLLIN, 0};
        // The wait bounds a stuck server only: on a machine loaded many times over, a server
        // was seen to take more than 15 s to name its display.
        while (!number.endsWith('\n') && ::poll(&pfd, 1, 300000) > 0) {
            char c;
            if (::read(fds[0], &c, 1) != 1)
                break;
            number.append(c);
        }
        ::close(fds[0]);
        if (!number.endsWith('\n'))
            return false;
        display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        return true;
    }

    QString display() const { return display_; }

private:
    QProcess server_;
    QString display_;
};
