#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Sets flush-to-zero and denormals-are-zero for the life of the object, so decaying feedback
// loops don't spend most of their time in denormal arithmetic. Restores the old mode after.
class FlushDenormals {
public:
#if defined(__SSE__)
    FlushDenormals()
        : saved_(_mm_getcsr())
    {
        _mm_setcsr(saved_ | 0x8040);
    }
    ~FlushDenormals() { _mm_setcsr(saved_); }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    unsigned saved_;
#endif
};
