#pragma once

#include "Core/Common/SoundInfo.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <vector>

// A record's list-row waveform: values shared by the copies of a record (records are copied
// whole into lists and search results), copied only when one is changed.
class Thumbnail {
public:
    Thumbnail() = default;
    Thumbnail(const std::vector<float>& values)
        : values_(values.cbegin(), values.cend())
    {
    }
    Thumbnail(QList<float> values)
        : values_(std::move(values))
    {
    }
    operator std::vector<float>() const { return {values_.cbegin(), values_.cend()}; }

    const float* begin() const { return values_.constData(); }
    const float* end() const { return values_.constData() + values_.size(); }
    size_t size() const { return size_t(values_.size()); }
    bool empty() const { return values_.isEmpty(); }
    float operator[](size_t i) const { return values_.at(qsizetype(i)); }
    float& operator[](size_t i) { return values_[qsizetype(i)]; }

    friend bool operator==(const Thumbnail& a, const Thumbnail& b) { return a.values_ == b.values_; }

private:
    QList<float> values_;
};

// How a sound entered the library; stored in the index as its raw string.
enum class SoundOrigin {
    imported,
    generated,
    cut,
};

QString toString(SoundOrigin origin);
// The origin whose raw string is text exactly; nothing for any other text.
std::optional<SoundOrigin> soundOriginFromString(const QString& text);

// One sound of the library: the record plus one audio file named by fileName in the library folder.
struct SoundItem {
    QUuid id;
    QString name;
    // A bare file name inside the library folder: the upper-case UUID text and an extension.
    QString fileName;
    double duration = 0;
    QStringList tags;
    QStringList descriptors;
    SoundOrigin origin = SoundOrigin::imported;
    // Seconds since 2001-01-01 00:00:00 UTC, kept as the index stores them (full double precision).
    double createdAt = 0;
    // Absent counts as false.
    std::optional<bool> nameIsAuto;
    std::optional<QString> sourceID;
    std::optional<QString> license;
    std::optional<QString> credit;
    std::optional<QString> pageURL;
    // 48 values from 0 to 1 for list rows.
    std::optional<Thumbnail> thumbnail;

    bool operator==(const SoundItem&) const = default;

    // “name” by credit (license) pageURL — the parts that are present, joined by single spaces.
    QString creditLine() const;

    // createdAt as a date, and the other way round.
    QDateTime createdDate() const;
    static double referenceSeconds(const QDateTime& date);
    static QDateTime dateFromReference(double seconds);
};

size_t qHash(const SoundItem& item, size_t seed = 0);

// Every member is a Qt value, a number or an optional of one, none pointing into the record
// itself: a list of 50,000 records grows by moving its memory, not each record.
Q_DECLARE_TYPEINFO(SoundItem, Q_RELOCATABLE_TYPE);
