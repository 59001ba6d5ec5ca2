/*
 * Runs a list of phrases through the local search and prints one line for each with its plan,
 * result count, time and first titles. The run without arguments supplies the shared index, the
 * standard model and standard output to the other overload, which does the work. That one waits
 * for the index to load, reports index and model, then searches the phrases strictly one after
 * another, so each time covers a single phrase.
 */
#include "Core/Search/SelfTest.h"

#include "Core/Search/DiscoverSearch.h"
#include "Core/Search/SearchPlanner.h"
#include "Core/Common/SearchTerms.h"
#include "Core/Search/SoundIndex.h"
#include "Platform/Text.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <qcoro/qcorofuture.h>

#include <cstdio>

namespace SelfTest {

// Only the exact value "1" turns the test on; "true" or an empty value does not.
bool requested()
{
    return qEnvironmentVariableIsSet("VANTORELL_SELFTEST") && qEnvironmentVariable("VANTORELL_SELFTEST") == QLatin1String("1");
}

// The defaults apply only when no value is given: an empty one yields no phrases at all. Spaces
// around commas are kept.
QStringList phrases(const std::optional<QString>& value)
{
    const QString text = value.value_or(QString::fromLatin1(defaultPhrases));
    return text.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QCoro::Task<> run()
{
    auto pass = run(SoundIndex::shared(), LanguageModel::standard(), [](const QString& line) {
        QTextStream out(stdout);
        out << line << '\n';
        // Flushing after each line shows progress while later phrases are still running.
        out.flush();
    });
    co_await std::move(pass);
}

QCoro::Task<> run(SoundIndex& index, std::shared_ptr<LanguageModel> model, std::function<void(const QString&)> print)
{
    // Awaited first so that the count and readiness printed below describe the index after
    // loading.
    if (std::optional<QFuture<void>> load = index.startLoadingIfNeeded())
        co_await *load;

    const std::optional<QString> file = SoundIndex::locate();
    // The count of records marked Arabic: the index file has no way to mark one, so it is always 0.
    // Arabic phrases still find sounds through their English terms, which the line says, so the
    // 0 is not read as "Arabic finds nothing".
    print(QStringLiteral("SELFTEST index: %1 sounds, 0 marked Arabic (Arabic phrases are searched in English), "
                         "ready=%2, file=%3")
              .arg(QString::number(index.count()),
                   index.isReady() ? QStringLiteral("true") : QStringLiteral("false"),
                   file.value_or(QStringLiteral("NOT FOUND"))));

    bool available = false;
    // A null model is reported as unavailable, and the searches still run with it.
    if (model) {
        auto checking = model->isAvailable();
        available = co_await std::move(checking);
    }
    print(QStringLiteral("SELFTEST on-device model available: ")
          + (available ? QStringLiteral("true") : QStringLiteral("false")));

    const std::optional<QString> env = qEnvironmentVariableIsSet("VANTORELL_PHRASES")
                                           ? std::optional<QString>(qEnvironmentVariable("VANTORELL_PHRASES"))
                                           : std::nullopt;
    for (const QString& phrase : phrases(env)) {
        QElapsedTimer timer;
        timer.start();
        const bool isArabic = SearchTerms::containsArabic(phrase);
        // When onlineQuery gives nothing, an Arabic phrase becomes empty text, because the planner
        // does not translate; other phrases are used as typed.
        const QString english = SearchTerms::onlineQuery(phrase).value_or(isArabic ? QString() : phrase);
        const SearchPlanner::Plan plan = SearchPlanner::plan(english);
        auto search = DiscoverSearch::local(phrase, plan, english, 15.0, index, model);
        const DiscoverSearch::Outcome outcome = co_await std::move(search);

        QStringList titles;
        for (qsizetype i = 0; i < outcome.results.size() && i < 5; ++i)
            titles << Text::leftGraphemes(outcome.results[i].title, 28);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        print(QStringLiteral("SELFTEST \u201C") + phrase + QStringLiteral("\u201D \u2192 [") + outcome.plan.summary
              + QStringLiteral("] (understood: ") + outcome.meaning.value_or(QStringLiteral("-"))
              + QStringLiteral(") ") + QString::number(outcome.results.size()) + QStringLiteral(" results in ")
              + QString::asprintf("%.1f", seconds) + QStringLiteral(" s: ") + titles.join(QStringLiteral(" | ")));
    }
}

} // namespace SelfTest
