#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace TestPaths {

// The repository root and the shared test data folder (empty when absent).
inline QString sourceDir() { return qEnvironmentVariable("VANTORELL_SOURCE_DIR"); }
inline QString testData(const QString& relative)
{
    const QString base = qEnvironmentVariable("VANTORELL_TESTDATA");
    if (base.isEmpty())
        return {};
    const QString path = base + QLatin1Char('/') + relative;
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace TestPaths
