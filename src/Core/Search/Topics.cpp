/*
 * Supplies the fixed list of topics and the hash that lets a Topic be a key in Qt's hash
 * containers. The list is built on first use and handed out by const reference, so callers share
 * one copy. A term may stand under more than one topic, as "hit" and "impact" do, so a term alone
 * does not lead back to a single topic.
 */
#include "Core/Search/Topics.h"

// Takes in the same fields that the defaulted operator== compares, so equal topics hash equally,
// and two with the same title but different terms are still told apart. A field added to Topic
// joins the comparison by itself but has to be added here by hand; left out, it would cost extra
// collisions, not wrong lookups.
size_t qHash(const Topic& topic, size_t seed) noexcept
{
    return qHashMulti(seed, topic.title, topic.symbol, topic.terms, topic.anyLength);
}

namespace Topics {

const QList<Topic>& all()
{
    // A function-local static is built once, on the first call, even if several threads arrive
    // together, and the reference stays valid until the program exits. The last value of each
    // entry is anyLength; it is false throughout, so each of these topics turns the short-sounds
    // filter on.
    static const QList<Topic> topics{
        {QStringLiteral("Fighting & Action"), QStringLiteral("figure.boxing"),
         {QStringLiteral("punch"), QStringLiteral("fight"), QStringLiteral("kick"), QStringLiteral("hit"), QStringLiteral("combat"), QStringLiteral("sword"), QStringLiteral("whip")}, false},
        {QStringLiteral("Impacts & Booms"), QStringLiteral("burst.fill"),
         {QStringLiteral("impact"), QStringLiteral("boom"), QStringLiteral("explosion"), QStringLiteral("hit"), QStringLiteral("crash")}, false},
        {QStringLiteral("Transitions & Whooshes"), QStringLiteral("wind"),
         {QStringLiteral("whoosh"), QStringLiteral("swoosh"), QStringLiteral("transition"), QStringLiteral("swipe")}, false},
        {QStringLiteral("Gaming"), QStringLiteral("gamecontroller.fill"),
         {QStringLiteral("game"), QStringLiteral("8bit"), QStringLiteral("coin"), QStringLiteral("powerup"), QStringLiteral("arcade"), QStringLiteral("level-up")}, false},
        {QStringLiteral("Comedy & Cartoon"), QStringLiteral("face.smiling.inverse"),
         {QStringLiteral("cartoon"), QStringLiteral("boing"), QStringLiteral("funny"), QStringLiteral("comedy"), QStringLiteral("slip"), QStringLiteral("honk")}, false},
        {QStringLiteral("Horror & Suspense"), QStringLiteral("moon.stars.fill"),
         {QStringLiteral("horror"), QStringLiteral("creepy"), QStringLiteral("scary"), QStringLiteral("stinger"), QStringLiteral("suspense")}, false},
        {QStringLiteral("Reactions & Crowds"), QStringLiteral("person.3.fill"),
         {QStringLiteral("laugh"), QStringLiteral("wow"), QStringLiteral("gasp"), QStringLiteral("applause"), QStringLiteral("cheer"), QStringLiteral("crowd")}, false},
        {QStringLiteral("UI & Notifications"), QStringLiteral("bell.badge.fill"),
         {QStringLiteral("notification"), QStringLiteral("click"), QStringLiteral("button"), QStringLiteral("ui"), QStringLiteral("pop"), QStringLiteral("ping")}, false},
        {QStringLiteral("Cinematic & Trailer"), QStringLiteral("film.fill"),
         {QStringLiteral("cinematic"), QStringLiteral("riser"), QStringLiteral("trailer"), QStringLiteral("drone"), QStringLiteral("impact")}, false},
        {QStringLiteral("Magic & Sparkle"), QStringLiteral("sparkles"),
         {QStringLiteral("magic"), QStringLiteral("sparkle"), QStringLiteral("chime"), QStringLiteral("fairy"), QStringLiteral("bell")}, false},
        {QStringLiteral("Nature & Weather"), QStringLiteral("cloud.rain.fill"),
         {QStringLiteral("rain"), QStringLiteral("thunder"), QStringLiteral("wind"), QStringLiteral("ocean"), QStringLiteral("birds"), QStringLiteral("forest")}, false},
        {QStringLiteral("Vehicles"), QStringLiteral("car.fill"),
         {QStringLiteral("car"), QStringLiteral("engine"), QStringLiteral("tires"), QStringLiteral("horn"), QStringLiteral("motorcycle"), QStringLiteral("airplane")}, false},
        {QStringLiteral("Everyday Foley"), QStringLiteral("door.left.hand.open"),
         {QStringLiteral("door"), QStringLiteral("footsteps"), QStringLiteral("glass"), QStringLiteral("keys"), QStringLiteral("cloth"), QStringLiteral("paper")}, false},
    };
    return topics;
}

} // namespace Topics
