/*
 * Supplies the constant word lists behind SearchPlanner::plan: words dropped from a query and
 * words replaced by tag vocabulary. stopWords and intents each read their list once, on first use,
 * and keep it as a set or hash for later lookups. The planner lower-cases the query, removes the
 * dropped words, then looks up the remaining words one by one and also joined without a separator.
 * A key must therefore be lower case and free of spaces to be found: "kung fu" reaches "kungfu".
 * Order within an expansion matters, because plan keeps at most eight terms.
 */
#include "Core/Search/SearchPlanner.h"

// The planner's filler words and its intent table, in table order.

namespace SearchPlanner {

namespace {

// Words are compared whole and before any stemming, which is why singular and plural both need a
// row. "sound of the rain" leaves "rain", which the intent table widens to rain and storm. If
// nothing is left, as with "sound effects", plan falls back to the whole typed text in lower case.
// A word listed here is dropped before the intent lookup, so an intent key of the same spelling
// would not be reached by typing it.
const char* const stopWordTable[] = {
    "sound", "sounds", "effect", "effects", "sfx", "of", "the", "a", "an", "for", "free", "and", "with",
};

// Everyday word -> the tag words it stands for. "knock" appears twice with the same expansion.
const IntentPair intentTable[] = {
    {"fight", {"punch", "fight", "kick", "hit", "combat"}},
    {"fighting", {"punch", "fight", "kick", "hit", "combat"}},
    {"battle", {"combat", "sword", "fight", "explosion"}},
    {"combat", {"combat", "punch", "fight", "sword"}},
    {"brawl", {"punch", "fight", "hit", "kick"}},
    {"boxing", {"punch", "fight", "hit"}},
    {"karate", {"kick", "punch", "whoosh"}},
    {"kungfu", {"kungfu", "kick", "punch", "whoosh"}},
    {"attack", {"attack", "hit", "punch", "sword"}},
    {"war", {"explosion", "gunshot", "combat"}},
    {"shoot", {"gunshot", "gun", "laser"}},
    {"shooting", {"gunshot", "gun", "laser"}},
    {"gun", {"gunshot", "gun"}},
    {"weapon", {"sword", "gunshot", "gun"}},
    {"swordfight", {"sword", "fight", "combat"}},
    {"scary", {"scary", "horror", "creepy"}},
    {"horror", {"horror", "creepy", "scary"}},
    {"creepy", {"creepy", "horror"}},
    {"funny", {"funny", "cartoon", "comedy", "boing"}},
    {"comedy", {"comedy", "cartoon", "funny"}},
    {"meme", {"funny", "cartoon", "comedy"}},
    {"transition", {"transition", "whoosh", "swoosh"}},
    {"swipe", {"swipe", "whoosh", "swoosh"}},
    {"swish", {"swoosh", "whoosh"}},
    {"whoosh", {"whoosh", "swoosh"}},
    {"woosh", {"whoosh", "swoosh"}},
    {"ui", {"ui", "click", "button"}},
    {"button", {"button", "click", "ui"}},
    {"app", {"ui", "notification", "button"}},
    {"notification", {"notification", "ping", "chime"}},
    {"alert", {"alert", "notification", "alarm"}},
    {"explosion", {"explosion", "boom", "blast"}},
    {"blast", {"explosion", "blast", "boom"}},
    {"bomb", {"explosion", "boom"}},
    {"applause", {"applause", "clapping", "crowd"}},
    {"clap", {"clapping", "applause"}},
    {"crowd", {"crowd", "cheer", "applause"}},
    {"laugh", {"laugh", "laughing", "giggle"}},
    {"laughter", {"laugh", "laughing", "giggle"}},
    {"giggle", {"giggle", "laugh"}},
    {"game", {"game", "8bit", "arcade", "coin"}},
    {"gaming", {"game", "8bit", "arcade", "coin"}},
    {"coin", {"coin", "game", "pickup"}},
    {"win", {"win", "success", "level-up", "fanfare"}},
    {"lose", {"fail", "lose", "game-over"}},
    {"fail", {"fail", "buzzer", "lose"}},
    {"money", {"coin", "cash", "money"}},
    {"cash", {"cash", "coin", "register"}},
    {"magic", {"magic", "sparkle", "chime"}},
    {"sparkle", {"sparkle", "magic", "chime"}},
    {"fairy", {"fairy", "magic", "sparkle"}},
    {"cinematic", {"cinematic", "impact", "riser", "trailer"}},
    {"trailer", {"trailer", "cinematic", "riser", "impact"}},
    {"riser", {"riser", "build", "tension"}},
    {"tension", {"tension", "riser", "suspense"}},
    {"congratulations", {"celebration", "cheer", "applause", "fanfare", "party"}},
    {"celebration", {"celebration", "cheer", "party", "applause", "confetti"}},
    {"party", {"party", "cheer", "celebration", "confetti"}},
    {"victory", {"victory", "fanfare", "win", "cheer"}},
    {"fanfare", {"fanfare", "victory", "trumpet"}},
    {"sad", {"sad", "fail", "trombone", "sigh"}},
    {"sadness", {"sad", "sigh", "cry"}},
    {"angry", {"angry", "growl", "shout"}},
    {"surprise", {"surprise", "stinger", "gasp"}},
    {"suspense", {"suspense", "tension", "riser", "stinger"}},
    {"romantic", {"romantic", "heart", "chime"}},
    {"challenge", {"challenge", "fanfare", "drum"}},
    {"hungry", {"stomach", "growl", "belly", "eating", "chewing", "munch", "slurp"}},
    {"thirsty", {"drinking", "gulp", "swallow", "pour", "slurp"}},
    {"tired", {"yawn", "sigh", "snore", "sleeping"}},
    {"sleepy", {"yawn", "snore", "sleeping", "sigh"}},
    {"sleeping", {"snore", "sleeping", "yawn"}},
    {"scared", {"gasp", "scream", "heartbeat", "shiver"}},
    {"sick", {"cough", "sneeze", "groan", "vomit"}},
    {"cold", {"shiver", "wind", "teeth"}},
    {"hot", {"sizzle", "fan", "fire"}},
    {"eating", {"eating", "chewing", "munch", "crunch", "bite"}},
    {"drinking", {"drinking", "gulp", "swallow", "slurp"}},
    {"running", {"running", "footsteps", "breathing", "panting"}},
    {"dance", {"dance", "music", "clap"}},
    {"singing", {"singing", "voice", "vocal"}},
    {"talking", {"talking", "voice", "speech"}},
    {"yawn", {"yawn", "sigh"}},
    {"snore", {"snore", "sleeping"}},
    {"crying", {"crying", "sob", "cry"}},
    {"happy", {"happy", "laugh", "cheer", "giggle"}},
    {"excited", {"cheer", "excited", "wow", "scream"}},
    {"stomach", {"stomach", "growl", "belly", "rumble"}},
    {"growl", {"growl", "stomach", "roar"}},
    {"chewing", {"chewing", "eating", "crunch", "munch"}},
    {"swallow", {"swallow", "gulp", "drinking"}},
    {"breathing", {"breathing", "panting", "breath"}},
    {"panting", {"panting", "breathing"}},
    {"knock", {"knock", "door", "tap"}},
    {"jump", {"jump", "land", "boing"}},
    {"bored", {"yawn", "sigh", "clock"}},
    {"upset", {"sigh", "groan", "sad"}},
    {"noise", {"crowd", "chatter", "noise"}},
    {"phone", {"phone", "ringtone", "ring", "vibrate"}},
    {"ring", {"ring", "bell", "phone", "ringtone"}},
    {"brake", {"brake", "tires", "screech", "skid"}},
    {"knock", {"knock", "door", "tap"}},
    {"heartbeat", {"heartbeat", "heart"}},
    {"typing", {"typing", "keyboard"}},
    {"camera", {"camera", "shutter"}},
    {"car", {"car", "engine", "vehicle"}},
    {"crash", {"crash", "impact", "collision"}},
    {"rain", {"rain", "storm"}},
    {"storm", {"storm", "thunder", "rain"}},
};

} // namespace

// The span views the static array directly, so it stays valid for the life of the program and
// nothing is copied or owned by the caller.
std::span<const char* const> stopWordRows()
{
    // The length comes from the array's type, so a new row is included without a count or end
    // marker to maintain.
    return stopWordTable;
}

// Returns the rows as they stand, repeats included; intents() settles repeats when it builds its
// hash. Expansions have seven slots: "hungry" fills them all, while "thirsty" names five and
// leaves two null, which toStrings skips. An eighth word would not compile.
std::span<const IntentPair> intentPairs()
{
    // A typed key is itself searched only if its expansion repeats it. For "hungry dog" the terms
    // are dog first, since it was typed and has no row, then the seven words of "hungry"; that
    // makes exactly eight, and "hungry" is not among them.
    return intentTable;
}

} // namespace SearchPlanner
