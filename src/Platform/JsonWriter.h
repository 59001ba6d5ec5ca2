#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <string_view>

// A compact JSON writer (no white space), for documents written in bulk without a document tree. Numbers are written in their shortest form that reads back to the same value
// (a float as a float: 0.1f is "0.1").
class JsonWriter {
public:
    JsonWriter();
    ~JsonWriter();
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void startObject();
    void endObject();
    void startArray();
    void endArray();
    // A key of the object being written.
    void key(std::string_view name);
    void string(const QString& value);
    // false, writing nothing, for a value JSON cannot hold (infinite or NaN).
    bool number(double value);
    bool number(float value);
    void boolean(bool value);

    // The text written so far.
    QByteArray bytes() const;

private:
    struct Output;
    std::unique_ptr<Output> out_;
};
