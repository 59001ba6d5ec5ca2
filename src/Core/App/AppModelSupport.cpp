/*
 * Gathers the parts, names and effects that leave the editor, words failures and notices for the
 * user, and puts finished files into folders without replacing what is there. A selection runs
 * from the editor's parts through the length filter to their names, and the same effects choice
 * decides whether a part can be rendered at all. A failed awaited step becomes one sentence shown
 * through the model. Placing a file pairs numbered candidate names with a move that refuses an
 * existing target; the two functions communicate through errno as well as the error text.
 */
#include "Core/App/AppModelPrivate.h"

#include "Audio/EffectRenderer.h"
#include "Core/Common/EngineLimit.h"
#include "Core/Common/FileNames.h"
#include "Core/Library/NamePolicy.h"
#include "Platform/AppPaths.h"
#include "Platform/AudioFile.h"
#include "Platform/Text.h"
#include "Platform/UserFacingError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace AppActions {

QList<EditorModel::Part> qualifying(const QList<EditorModel::Part>& parts)
{
    QList<EditorModel::Part> kept;
    for (const auto& part : parts) {
        // The comparison is strict: a part from 0 to 0.02 is dropped, one from 0 to 0.05 is kept.
        // A part whose end lies before its start gives a negative length and is dropped too.
        if (part.end - part.start > shortestPart)
            kept.append(part);
    }
    return kept;
}

QList<EditorModel::Part> editorParts(const AppModel& model)
{
    // An installed seam replaces the editor's parts entirely, even when it returns an empty list.
    if (!model.services().editorParts)
        return model.editor().parts();
    QList<EditorModel::Part> parts;
    for (const auto& [start, end, label] : model.services().editorParts())
        parts.append(EditorModel::Part{start, end, label});
    return parts;
}

QStringList partNames(const SoundItem& item, const QList<EditorModel::Part>& parts)
{
    QList<std::optional<QString>> labels;
    for (const auto& part : parts)
        labels.append(part.label);
    return AppModel::partNames(item, labels);
}

std::optional<SelectedParts> selectedParts(const AppModel& model)
{
    const auto item = model.selectedItem();
    if (!item)
        return std::nullopt;
    // The list can end up empty although a sound is selected, when no part is long enough. Names
    // are made from the filtered list, so they describe the same parts that are delivered.
    SelectedParts selected{*item, qualifying(editorParts(model)), {}};
    selected.names = partNames(*item, selected.parts);
    return selected;
}

EffectSettings exportEffects(const AppModel& model, const SoundItem& item)
{
    const auto shown = model.editor().item();
    return shown && shown->id == item.id ? model.editor().effects() : EffectSettings{};
}

std::optional<TooLong> firstTooLong(const AppModel& model, const SoundItem& item,
                                    const QList<EditorModel::Part>& parts)
{
    const EffectSettings fx = exportEffects(model, item);
    for (qsizetype i = 0; i < parts.size(); ++i)
        if (auto reason = EngineLimit::refusal(parts[i].start, parts[i].end, item.duration, fx))
            return TooLong{i, std::move(*reason)};
    return std::nullopt;
}

std::optional<TooLong> firstTooLong(const AppModel& model, const QList<SoundItem>& items)
{
    for (qsizetype i = 0; i < items.size(); ++i)
        if (auto found = firstTooLong(model, items[i], {EditorModel::Part{0, items[i].duration, std::nullopt}}))
            return TooLong{i, std::move(found->reason)};
    return std::nullopt;
}

void sayTooLongToSave(AppModel& model, const QString& name, const QString& folder, const QString& reason)
{
    // Number 1 gives the plain name without looking at the folder, since nothing is written here.
    model.say(SaveFailure::sentence(candidateName(name, QStringLiteral("wav"), 1), folder, reason), true);
}

QString sentence(std::exception_ptr error)
{
    // Rethrowing is what lets the catch clauses sort the error by type, so the pointer must not be
    // null. The user-facing type is tried first so that its own sentence wins over a plain what().
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError& e) {
        return e.sentence();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Something went wrong.");
}

QCoro::Task<bool> attempt(QPointer<AppModel> model, QCoro::Task<> step)
{
    try {
        co_await std::move(step);
        // The model can be destroyed while the step is suspended, so a step that succeeded still
        // yields false then.
        co_return bool(model);
    } catch (...) {
        if (model)
            model->say(sentence(std::current_exception()), true);
        co_return false;
    }
}

void removeDownloadFolder(const QString& file)
{
    if (file.isEmpty())
        return;
    // The whole parent folder goes, not just the file, so each download must sit in a folder of
    // its own.
    AppPaths::removeFolder(QFileInfo(file).absolutePath());
}

namespace {

// Each word's first letter in upper case and the rest in lower case.
QString capitalisedWords(const QString& text)
{
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (auto& word : words) {
        // A grapheme can span several QChars, such as a letter with a combining accent; cutting
        // after the first QChar could split it.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
        const qsizetype first = finder.toNextBoundary();
        if (first <= 0)
            continue;
        word = word.left(first).toUpper() + word.mid(first).toLower();
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

SoundInfo onlineInfo(const OnlineSound& sound)
{
    SoundInfo info = sound.info();
    // Only a generic name is replaced. With the first tag "heavy rain" and the title "Audio 12"
    // the name becomes "Heavy Rain Audio 12".
    if (info.name && NamePolicy::isGeneric(*info.name)) {
        const QString lead = sound.tags.isEmpty() ? QStringLiteral("Sound") : capitalisedWords(sound.tags.first());
        info.name = lead + QLatin1Char(' ') + sound.title;
    }
    return info;
}

QString quoted(const QString& text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

QString folderName(const QString& folder)
{
    // Without cleanPath a trailing slash would leave an empty name: "/music/Sounds/" has to give
    // "Sounds".
    return QFileInfo(QDir::cleanPath(folder)).fileName();
}

QString savedTo(const QString& what, const QString& folder)
{
    // Both values go into one arg call, so a "%2" inside a sound's name is not taken for a
    // placeholder.
    return QStringLiteral("Saved %1 to %2.").arg(what, folderName(folder));
}

QString soundCount(qsizetype count)
{
    return Text::counted(count, QStringLiteral("sound"), QStringLiteral("sounds"));
}

QString candidateName(const QString& displayName, const QString& ext, int number)
{
    const QString base = FileNames::safe(displayName);
    if (number < 2)
        return base + QLatin1Char('.') + ext;
    return base + QLatin1Char(' ') + QString::number(number) + QLatin1Char('.') + ext;
}

TemporaryIn::TemporaryIn(const QString& folder, const QString& ext)
    : path_(AudioFile::holdTemporaryName(folder, Text::uuidString(QUuid::createUuid()) + QLatin1Char('.') + ext))
{
}

TemporaryIn::~TemporaryIn()
{
    // The file goes before its name is released, so the name stays held while the file may still
    // exist. After a successful move nothing is left at the path and the remove has no effect.
    QFile::remove(path_);
    AudioFile::releaseTemporaryName(path_);
}

QString temporaryFile(const QString& ext)
{
    return AppPaths::ownFile(AppPaths::tempFolder(), Text::uuidString(QUuid::createUuid()) + QLatin1Char('.') + ext);
}

int removeTemporaryFilesLeft(const QString& temporaryFolder)
{
    // Also the library's files of imported data, named the same way with or without an extension.
    static const QRegularExpression temporaryName(
        QStringLiteral("%1(\\.[A-Za-z0-9]{1,10})?").arg(Text::uuidPattern()));
    return AppPaths::removeFilesLeft(temporaryFolder, temporaryName) + EffectRenderer::removeRendersLeft(temporaryFolder);
}


bool moveWithoutReplacing(const QString& from, const QString& to, QString* error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Saved at once, because later calls overwrite errno. Only errors that mean the flag is
    // unsupported lead to the fallbacks; EEXIST goes straight to the failure return.
    int failure = errno;
    if (failure == EINVAL || failure == ENOSYS || failure == ENOTSUP) {
        // File systems without the flag: a hard link also refuses an existing name.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return true;
        }
        failure = errno;
        if (failure == EPERM || failure == ENOTSUP || failure == ENOSYS) {
            // Nor hard links (FAT and exFAT disks): claim the name with an exclusive create, then
            // move onto the empty file this call made.
            const int claimed = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            // The plain rename below does replace its target, which is acceptable only because the
            // exclusive create proved the name was free and left our own empty file there. If the
            // rename fails, that empty file is removed again.
            if (claimed >= 0) {
                ::close(claimed);
                if (::rename(source.constData(), target.constData()) == 0)
                    return true;
                failure = errno;
                ::unlink(target.constData());
            } else {
                failure = errno;
            }
        }
    }
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(failure));
    // Restored last, since building the message may change errno and placeFree reads it to tell a
    // taken name from a real failure.
    errno = failure;
    return false;
}

std::optional<QString> placeFree(const QString& file, const QString& folder, const QString& displayName,
                                 const QString& ext, QString* error)
{
    // With "rain.wav" taken and "rain 2.wav" free, the second round returns "rain 2.wav". The
    // error text can be left over from a taken name, so it counts only when nothing is returned.
    for (int number = 1; number < 100000; ++number) {
        const QString name = candidateName(displayName, ext, number);
        const QString target = QDir(folder).filePath(name);
        // exists() follows links and reports false for a dangling one, so links are tested
        // separately and their names count as taken.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        if (moveWithoutReplacing(file, target, error))
            return name;
        if (errno != EEXIST)
            return std::nullopt;
    }
    if (error)
        *error = QStringLiteral("No free file name is left.");
    return std::nullopt;
}

} // namespace AppActions
