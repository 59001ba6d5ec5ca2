#include "Core/Common/SearchTerms.h"

// The Arabic stop words, prefixes and suffixes, in table order.

namespace SearchTerms {

namespace {

const char* const stopWordTable[] = {
    "أنا", "أنت", "أنتِ", "هو", "هي", "نحن", "هم", "هذا",
    "هذه", "ذلك", "تلك", "في", "من", "على", "إلى", "عن",
    "مع", "هل", "ما", "ماذا", "كيف", "لا", "يا", "و",
    "ثم", "أن", "إن", "كان", "كل", "بعض", "لي", "لك",
    "له", "بدي", "عم", "شو", "ليش", "انا", "انت",
};

// Tried in this order.
const char* const prefixTable[] = {
    "عال", "بال", "لل", "وال", "فال", "كال", "و", "ف", "ب", "ل", "ك", "س",
};

// Tried in this order.
const char* const suffixTable[] = {
    "ات", "ون", "ين", "ان", "ه", "ي", "ك", "نا", "ها", "هم",
};

} // namespace

std::span<const char* const> stopWordRows()
{
    return stopWordTable;
}

std::span<const char* const> prefixes()
{
    return prefixTable;
}

std::span<const char* const> suffixes()
{
    return suffixTable;
}

} // namespace SearchTerms
