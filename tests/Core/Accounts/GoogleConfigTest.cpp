#include "Core/Accounts/GoogleConfig.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString suffix = GoogleConfig::clientIDSuffix;

// Catches a length rule off by one and white space let through.
TEST(GoogleConfig, validityCountsCharactersBeforeTheSuffixAndRefusesWhiteSpace)
{
    EXPECT_EQ(suffix.size(), 27);
    const struct {
        QString id;
        bool valid;
    } cases[] = {
        {suffix, false},
        {QStringLiteral("12345678") + suffix, false},          // 35 characters
        {QStringLiteral("123456789") + suffix, true},          // 36 characters
        {QStringLiteral("1234 56789") + suffix, false},        // a space inside
        {QStringLiteral("123456789") + suffix + " ", false},   // not trimmed here
        {QStringLiteral("12345\u00A06789") + suffix, false},   // Unicode white space
        {QStringLiteral("123456789.apps.example.com"), false}, // another suffix
    };
    for (const auto& c : cases)
        EXPECT_EQ(GoogleConfig::isValid(c.id), c.valid) << c.id.toStdString();
}

// Catches a malformed early source hiding a good later one, and candidates used untrimmed.
TEST(GoogleConfig, firstWellFormedTrimmedSourceWins)
{
    const QString good = QStringLiteral("111111111") + suffix;
    const QString other = QStringLiteral("222222222") + suffix;
    GoogleConfig::Sources sources;
    EXPECT_EQ(GoogleConfig::clientID(sources), std::nullopt);

    sources.userDefault = other;
    sources.environment = QStringLiteral("not a client id");
    EXPECT_EQ(GoogleConfig::clientID(sources), other);

    sources.resourceFile = good + "\n";
    EXPECT_EQ(GoogleConfig::clientID(sources), good);

    sources.builtIn = QStringLiteral("1111 1111") + suffix;
    EXPECT_EQ(GoogleConfig::clientID(sources), good);

    sources.environment = QStringLiteral("  ") + other;
    EXPECT_EQ(GoogleConfig::clientID(sources), other);
}

// Catches save storing untrimmed or malformed text, and the redirect not being the reversed ID.
TEST(GoogleConfig, saveTrimsAndTheRedirectIsTheReversedID)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("d.ini")));
    const QString id = QStringLiteral("987654321-xyz") + suffix;
    EXPECT_FALSE(GoogleConfig::save(QStringLiteral("bad"), defaults));
    EXPECT_FALSE(defaults.contains(GoogleConfig::defaultsKey));
    EXPECT_TRUE(GoogleConfig::save(QStringLiteral("  ") + id + "\n", defaults));
    EXPECT_EQ(defaults.string(GoogleConfig::defaultsKey).value, id);
    EXPECT_EQ(GoogleConfig::clientID(GoogleConfig::Sources{{}, {}, {}, id}), id);

    EXPECT_EQ(GoogleConfig::callbackScheme(id), QStringLiteral("com.googleusercontent.apps.987654321-xyz"));
    EXPECT_EQ(GoogleConfig::redirectURI(id), QStringLiteral("com.googleusercontent.apps.987654321-xyz:/oauth2redirect"));
}

// Catches a picture key written as null, accounts that do not read back, and garbage loaded as an account.
TEST(GoogleAccountStore, roundTripsForgetsAndKeepsUnreadableDataAside)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("d.ini")));
    EXPECT_EQ(GoogleAccountStore::load(defaults), std::nullopt);

    const GoogleAccount plain{QStringLiteral("Ada"), QStringLiteral("ada@example.com"), std::nullopt};
    EXPECT_FALSE(plain.toJson().contains("pictureURL"));
    GoogleAccountStore::save(plain, defaults);
    EXPECT_EQ(GoogleAccountStore::load(defaults), plain);

    const GoogleAccount pictured{QStringLiteral("Ada"), QString(), QUrl(QStringLiteral("https://example.com/a.png"))};
    GoogleAccountStore::save(pictured, defaults);
    EXPECT_EQ(GoogleAccountStore::load(defaults), pictured);
    EXPECT_NE(GoogleAccountStore::load(defaults), plain);

    GoogleAccountStore::save(std::nullopt, defaults);
    EXPECT_FALSE(defaults.contains(GoogleAccountStore::key));

    EXPECT_EQ(GoogleAccount::fromJson(R"({"name":"A","email":"a@b","pictureURL":null})"),
              (GoogleAccount{QStringLiteral("A"), QStringLiteral("a@b"), std::nullopt}));
    // A name stored by an earlier version with a bidi override comes back as one plain line.
    EXPECT_EQ(GoogleAccount::fromJson(R"({"name":"Eve \u202Egnp.exe","email":"eve@x\n"})"),
              (GoogleAccount{QStringLiteral("Eve gnp.exe"), QStringLiteral("eve@x"), std::nullopt}));
    defaults.setData(GoogleAccountStore::key, R"({"name":"A"})");
    EXPECT_EQ(GoogleAccountStore::load(defaults), std::nullopt);
    EXPECT_TRUE(defaults.contains(GoogleAccountStore::key));
}

} // namespace
