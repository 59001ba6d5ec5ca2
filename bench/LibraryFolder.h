/*
 * Fills a folder in one pass: the loop creates each record's audio file and appends its JSON
 * object, and the finished array is written to index.json at the end. The folder must already
 * exist, because nothing here creates it. One generator supplies the names, tags, durations and
 * thumbnails, so an added or removed draw changes all the values after it.
 */
#pragma once

// A generated library folder for the library benchmarks: index.json with count records, each
// with all fourteen keys and a 48-value thumbnail, and a file for each record (the newest a real
// 0.6 s WAV when realNewest is set, so a program opening the library can open it; the rest empty
// stand-in files).
#include "support/AudioFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <iterator>
#include <random>

namespace LibraryFolder {

inline void write(const QString& folder, int count, bool realNewest = false)
{
    static const char* const words[] = {"door", "slam", "whoosh", "swoosh", "impact", "punch", "boom", "laugh",
        "giggle", "rain", "thunder", "wind", "glass", "break", "footsteps", "click", "pop", "bubble", "riser", "swell",
        "bass", "deep", "sparkle", "chime", "crowd", "engine", "car", "bird", "forest", "fire", "metal", "wood", "water"};
    // The fixed seed repeats the same draws in every run, so two folders of equal count hold
    // comparable text; the ids come from QUuid and still differ.
    std::mt19937 rng(7);
    auto word = [&] { return QString::fromLatin1(words[rng() % std::size(words)]); };
    QJsonArray records;
    for (int i = 0; i < count; ++i) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString fileName = id + QStringLiteral(".wav");
        if (realNewest && i == 0) {
            // 28,800 frames at 48,000 Hz last 0.6 s. The duration in the record is drawn at random
            // all the same, not taken from these frames.
            const qint64 frames = 28800;
            AudioFixtures::writeWav(folder, fileName, 48000,
                {AudioFixtures::sine(440, frames, 48000, 0.4f), AudioFixtures::sine(440, frames, 48000, 0.4f)},
                AudioFixtures::Encoding::s16);
        } else {
            // Opening for writing creates the file, and the temporary QFile closes it again at the
            // end of the statement.
            QFile(folder + u'/' + fileName).open(QIODevice::WriteOnly);
        }
        QJsonArray thumb;
        for (int b = 0; b < 48; ++b)
            thumb.append(double(rng() % 1000) / 1000.0);
        // The index at the end keeps names distinct even when the same two words are drawn again,
        // as in "door slam 12" and "door slam 40". Tags are drawn independently, so one record can
        // carry a word twice.
        records.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), word() + QLatin1Char(' ') + word() + QLatin1Char(' ') + QString::number(i)},
            {QStringLiteral("fileName"), fileName},
            {QStringLiteral("duration"), double(rng() % 60000) / 1000.0},
            {QStringLiteral("tags"), QJsonArray{word(), word(), word()}},
            {QStringLiteral("descriptors"), QJsonArray{QStringLiteral("short"), QStringLiteral("hit"), QStringLiteral("punchy")}},
            {QStringLiteral("origin"), QStringLiteral("imported")},
            {QStringLiteral("createdAt"), 757382400.0 + i},
            {QStringLiteral("nameIsAuto"), false},
            {QStringLiteral("sourceID"), QString::number(100000 + i)},
            {QStringLiteral("license"), QStringLiteral("CC BY")},
            {QStringLiteral("credit"), QStringLiteral("Someone")},
            {QStringLiteral("pageURL"), QStringLiteral("https://freesound.org/s/%1/").arg(i)},
            {QStringLiteral("thumbnail"), thumb},
        });
    }
    QFile index(folder + QStringLiteral("/index.json"));
    index.open(QIODevice::WriteOnly);
    index.write(QJsonDocument(records).toJson(QJsonDocument::Compact));
}

} // namespace LibraryFolder
