/*
 * Serves sentence() as what()'s UTF-8 text.
 */
#include "Platform/UserFacingError.h"

const char* UserFacingError::what() const noexcept
{
    try {
        // Kept in a member so the returned pointer outlives this call.
        whatCache_ = sentence().toUtf8();
    } catch (...) {
        return "error";
    }
    return whatCache_.constData();
}
