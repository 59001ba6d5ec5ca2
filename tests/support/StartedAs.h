#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// Starts this test program again as process in environment (whose variables make it play one part
// and nothing else), and returns once it has said line; false where it ended or said something
// else first.
inline bool startedAs(QProcess& process, const QProcessEnvironment& environment, const QByteArray& line)
{
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/proc/self/exe"), {});
    if (!process.waitForStarted())
        return false;
    while (!process.canReadLine())
        if (!process.waitForReadyRead(-1))
            return false;
    return process.readLine() == line;
}

// The same with variable set to value in this program's own environment.
inline bool startedAs(QProcess& process, const char* variable, const QString& value, const QByteArray& line)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), value);
    return startedAs(process, environment, line);
}
