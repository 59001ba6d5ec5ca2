#pragma once

#include <QException>
#include <QString>

// Base of every service's error enumeration. The sentence is what the user reads in a notice;
// being a QException lets it cross QtConcurrent into the awaiting coroutine.
class UserFacingError : public QException {
public:
    virtual QString sentence() const = 0;
    const char* what() const noexcept override;

private:
    mutable QByteArray whatCache_;
};

// Implements raise() and clone() for a concrete error type.
template <class Derived>
class UserFacingErrorBase : public UserFacingError {
public:
    void raise() const override { throw static_cast<const Derived&>(*this); }
    UserFacingError* clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
};
