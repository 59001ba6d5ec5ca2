#include "Audio/SmartCutter.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

float toDb(float pk)
{
    return pk > 0.00001f ? 20.0f * std::log10(pk) : -100.0f;
}

CutCandidate fallback(const AudioAnalysis& a)
{
    CutCandidate c;
    c.id = QUuid::createUuid();
    c.start = 0;
    c.end = a.duration;
    c.peakDb = 0;
    c.score = 0;
    c.isBest = true;
    c.isWhole = false;
    return c;
}

// Largest sample peak over hops lo … hi−1 (0 when there are none).
float peakOver(const AudioAnalysis& a, qsizetype lo, qsizetype hi)
{
    float pk = 0;
    hi = std::min<qsizetype>(hi, a.peak.size());
    for (qsizetype i = std::max<qsizetype>(lo, 0); i < hi; ++i)
        pk = std::max(pk, a.peak[i]);
    return pk;
}

// First hop of the lowest level within [from, to].
qsizetype lowestHop(const std::vector<float>& db, qsizetype from, qsizetype to)
{
    qsizetype best = from;
    for (qsizetype i = from + 1; i <= to; ++i) {
        if (db[size_t(i)] < db[size_t(best)])
            best = i;
    }
    return best;
}

// The whole sound without its quiet edges (levels more than 35 dB below the top).
std::optional<CutCandidate> trimmedWhole(const std::vector<float>& db, const AudioAnalysis& a)
{
    if (db.empty())
        return std::nullopt;
    const qsizetype n = qsizetype(db.size());
    const float threshold = *std::max_element(db.begin(), db.end()) - 35.0f;
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (db[size_t(i)] >= threshold) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first >= last)
        return std::nullopt;
    const qsizetype lo = std::max<qsizetype>(first - 2, 0);
    const qsizetype hi = std::min<qsizetype>(last + 6, n);
    const float pk = peakOver(a, lo, hi);
    CutCandidate c;
    c.id = QUuid::createUuid();
    c.start = a.hopSeconds * double(lo);
    c.end = std::min(a.hopSeconds * double(hi), a.duration);
    c.peakDb = toDb(pk);
    c.score = 20.0f * std::log10(std::max(pk, 0.00001f)) - 6.0f;
    c.isWhole = true;
    return c;
}

} // namespace

size_t qHash(const CutCandidate& c, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, c.id);
    seed = combine(seed, c.start);
    seed = combine(seed, c.end);
    seed = combine(seed, c.peakDb);
    seed = combine(seed, c.score);
    seed = combine(seed, c.isBest);
    seed = combine(seed, c.isWhole);
    seed = combine(seed, c.label ? qHash(*c.label) + 1 : 0);
    return seed;
}

namespace SmartCutter {

QList<CutCandidate> candidates(const AudioAnalysis& a, int maxCount)
{
    maxCount = std::max(maxCount, 1);
    const qsizetype n = a.rms.size();
    if (n < 3 || *std::max_element(a.rms.begin(), a.rms.end()) <= 0.0001f)
        return {fallback(a)};

    std::vector<float> db(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        db[size_t(i)] = 20.0f * std::log10(std::max(a.rms[i], 0.000001f));
    const float top = *std::max_element(db.begin(), db.end());
    auto L = [&](qsizetype i) { return db[size_t(i)]; };

    // Peaks: loud enough, the highest within ±8 hops, at least 9 hops after the previous one.
    std::vector<qsizetype> peaks;
    for (qsizetype i = 0; i < n; ++i) {
        if (L(i) < top - 40.0f)
            continue;
        if (!peaks.empty() && i < peaks.back() + 9)
            continue;
        const qsizetype from = std::max<qsizetype>(i - 8, 0);
        const qsizetype to = std::min<qsizetype>(i + 8, n - 1);
        bool highest = true;
        for (qsizetype j = from; j <= to && highest; ++j)
            highest = L(i) >= L(j);
        if (highest)
            peaks.push_back(i);
    }
    if (peaks.empty())
        return {fallback(a)};

    // Peaks that no dip of 10 dB below the quieter one separates are one event, kept at the louder.
    // The lowest level between the last kept peak and the peak looked at is carried along from one
    // peak to the next, and starts again where the last kept peak changes: a long, even sound has
    // thousands of peaks that all merge into the first, and measuring each span afresh took
    // seconds.
    std::vector<qsizetype> kept{peaks.front()};
    float lowest = L(peaks.front());
    qsizetype scanned = peaks.front();
    for (size_t k = 1; k < peaks.size(); ++k) {
        const qsizetype p = peaks[k];
        const qsizetype q = kept.back();
        for (qsizetype j = scanned + 1; j <= p; ++j)
            lowest = std::min(lowest, L(j));
        scanned = p;
        if (lowest <= std::min(L(q), L(p)) - 10.0f) {
            kept.push_back(p);
            lowest = L(p);
        } else if (L(q) < L(p)) {
            kept.back() = p;
            lowest = L(p);
        }
    }

    QList<CutCandidate> parts;
    for (size_t k = 0; k < kept.size(); ++k) {
        const qsizetype p = kept[k];
        const qsizetype leftFloor = k == 0 ? 0 : lowestHop(db, kept[k - 1], p);
        const qsizetype rightFloor = k + 1 == kept.size() ? n - 1 : lowestHop(db, p, kept[k + 1]);

        qsizetype s = p;
        while (s > leftFloor && L(s - 1) > L(p) - 30.0f)
            --s;
        qsizetype e = p;
        while (e < rightFloor) {
            bool loudAhead = false;
            for (qsizetype j = e + 1; j <= std::min<qsizetype>(e + 5, n - 1); ++j) {
                if (L(j) >= L(p) - 42.0f) {
                    loudAhead = true;
                    break;
                }
            }
            if (!loudAhead)
                break;
            ++e;
        }
        const qsizetype lo = std::max<qsizetype>(s - 2, 0);
        const qsizetype hi = std::min<qsizetype>(e + 4, n);
        if (hi - lo < 4)
            continue;

        CutCandidate c;
        c.id = QUuid::createUuid();
        c.peakDb = toDb(peakOver(a, lo, hi));
        float floorDb = L(leftFloor);
        for (qsizetype j = leftFloor; j <= rightFloor; ++j)
            floorDb = std::min(floorDb, L(j));
        const float contrast = L(p) - floorDb;
        const float length = float(a.hopSeconds * double(hi - lo));
        c.score = 2.0f * std::min(length, 2.0f) + c.peakDb + 0.25f * std::min(contrast, 40.0f);
        c.start = a.hopSeconds * double(lo);
        c.end = std::min(a.hopSeconds * double(hi), a.duration);
        parts.append(c);
    }
    if (parts.isEmpty())
        return {fallback(a)};

    parts = ranked(std::move(parts), maxCount);
    if (parts.size() >= 2) {
        if (const auto whole = trimmedWhole(db, a)) {
            const double wholeLength = whole->end - whole->start;
            const bool covered = std::any_of(parts.cbegin(), parts.cend(),
                [&](const CutCandidate& c) { return c.end - c.start >= 0.9 * wholeLength; });
            if (!covered)
                parts.append(*whole);
        }
    }
    return ranked(std::move(parts), maxCount + 1);
}

QList<CutCandidate> ranked(QList<CutCandidate> list, int maxCount)
{
    // Orders positions rather than records: moving records with optional labels through the
    // sort's temporaries trips a false uninitialised-use warning in g++ 12 at -O3.
    std::vector<qsizetype> order(std::size_t(list.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&list](qsizetype x, qsizetype y) { return list[x].score > list[y].score; });
    QList<CutCandidate> out;
    const qsizetype keep = std::clamp<qsizetype>(qsizetype(maxCount), 0, list.size());
    out.reserve(keep);
    for (qsizetype i = 0; i < keep; ++i) {
        out.append(list[order[std::size_t(i)]]);
        out.last().isBest = i == 0;
    }
    return out;
}

} // namespace SmartCutter
