// The users file, SHA-1 and Base64, UTC times and the UsernameToken check:
// a good digest, a wrong password, a nonce used twice, a Created outside
// the window. The digests here were worked out apart from this code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "errors.h"
#include "onvif_security.h"

namespace jvc::ptzhost::serve::onvif {
namespace {

using namespace std::chrono_literals;

constexpr const char *kDigest =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
// PlainPassword sends this Type with the password the checker knows and is still refused, so the
// Type is judged apart from the password.
constexpr const char *kText =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText";

// Dereferences the parse result unchecked, so it is for literals known to parse; the texts that
// must fail go to parseUtcTime itself.
WallTime at(const char *text) { return *parseUtcTime(text); }

TEST(OnvifDigest, Sha1AndBase64OfKnownValues) {
    EXPECT_EQ(base64Encode(sha1("abc")), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    EXPECT_EQ(base64Encode(""), "");
    // Three bytes make four characters: one byte left over is padded with two '=', two bytes with
    // one, and three need none.
    EXPECT_EQ(base64Encode("f"), "Zg==");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    EXPECT_EQ(base64Encode("foo"), "Zm9v");
    EXPECT_EQ(base64Decode("MDLvPcS7Lhv6ZTFgE7GzHw=="), std::string("0123456789abcdef"));
    EXPECT_EQ(base64Decode("Zm8="), std::string("fo"));
    // In turn: a length that is no multiple of four, data after padding, a character outside the
    // alphabet, padding without data, and padding before the end.
    for (const char *bad : {"Zm8", "Zm=8", "Z!==", "====", "Zg==Zg=="})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST(OnvifDigest, UtcTimesAreReadToTheMillisecond) {
    EXPECT_EQ(at("2026-12-24T17:05:00.500Z") - at("2026-12-24T17:05:00Z"), 500ms);
    // WallTime counts from the start of 1970 in UTC, so one minute past it equals 60 s.
    EXPECT_EQ(at("1970-01-01T00:01:00Z"), WallTime(60s));
    // Refused are a missing Z, a space for the T, month 13, an offset in place of Z, and a point
    // with no digits behind it.
    for (const char *bad : {"", "2026-12-24T17:05:00", "2026-12-24 17:05:00Z", "2026-13-24T17:05:00Z",
                            "2026-12-24T17:05:00+01:00", "2026-12-24T17:05:00.Z", "yesterday"})
        EXPECT_FALSE(parseUtcTime(bad)) << bad;
}

struct TokenCase {
    const char *name;
    UsernameToken token;
    const char *why;  // empty: accepted
};

// Three seconds after the good tokens' Created. StaleCreated at 16:59:00 is then 6 min 3 s behind
// and FutureCreated at 17:11:00 is 5 min 57 s ahead, both past the 5 minutes.
const WallTime kNow = at("2026-12-24T17:05:03Z");

// The replay test takes the first three entries by index, so they must keep their places.
// WrongPassword's digest does belong to the password, but with another nonce, as that test shows.
// An unknown user gets the same words as a wrong password.
const TokenCase kTokenCases[] = {
    {"Good",
     {"admin", "6ifQBCDUBDW9qxVCT8OODXiQGak=", kDigest, "MDLvPcS7Lhv6ZTFgE7GzHw==", "2026-12-24T17:05:00Z"},
     ""},
    {"WithMilliseconds",
     {"admin", "oNAB0Lub4JG97glFhXjZLlGF/04=", kDigest,
      "MDLvPcS7Lhv6ZTFgE7GzHw==", "2026-12-24T17:05:00.500Z"},
     ""},
    {"WrongPassword",
     {"admin", "mellTv+pQC0mqTdNOUCM0q6ctNb=", kDigest, "MDLvPcS7Lhv6ZTFgE7GzHw==", "2026-12-24T17:05:00Z"},
     "wrong user or password"},
    {"UnknownUser",
     {"guest", "6ifQBCDUBDW9qxVCT8OODXiQGak=", kDigest, "MDLvPcS7Lhv6ZTFgE7GzHw==", "2026-12-24T17:05:00Z"},
     "wrong user or password"},
    {"StaleCreated",
     {"admin", "+KcrJawAb8srfGSxpBbAVvms1D0=", kDigest, "MDLvPcS7Lhv6ZTFgE7GzHw==", "2026-12-24T16:59:00Z"},
     "Created is more than 5 minutes away from this server's clock"},
    {"FutureCreated",
     {"admin", "dzipj6v0s673vFOETcVdRqeXbpo=", kDigest, "MDLvPcS7Lhv6ZTFgE7GzHw==", "2026-12-24T17:11:00Z"},
     "Created is more than 5 minutes away from this server's clock"},
    {"PlainPassword",
     {"admin", "secret", kText, "MDLvPcS7Lhv6ZTFgE7GzHw==", "2026-12-24T17:05:00Z"},
     "only PasswordDigest is accepted"},
    {"NoToken", {"", "", "", "", ""}, "no UsernameToken"},
    {"NonceNotBase64",
     {"admin", "6ifQBCDUBDW9qxVCT8OODXiQGak=", kDigest, "not base64!", "2026-12-24T17:05:00Z"},
     "the Nonce is not Base64"},
    {"CreatedNotATime",
     {"admin", "6ifQBCDUBDW9qxVCT8OODXiQGak=", kDigest, "MDLvPcS7Lhv6ZTFgE7GzHw==", "now"},
     "Created is not a UTC time"},
};

class OnvifTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(OnvifTokens, AreCheckedAgainstTheUsers) {
    // A new checker for each case: most cases share one nonce, and none may be refused because an
    // earlier case used it.
    TokenChecker checker(Users{{"admin", "secret"}});
    EXPECT_EQ(checker.check(GetParam().token, kNow), GetParam().why);
}

// GoogleTest builds test names from these, so they must be unique and hold letters, digits and
// underscores alone.
INSTANTIATE_TEST_SUITE_P(Cases, OnvifTokens, ::testing::ValuesIn(kTokenCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OnvifTokenReplay, ATokenIsTakenOnceWithinTheWindowAndStaleAfter) {
    // One checker serves the whole test, because the nonces already used are remembered in it.
    TokenChecker checker(Users{{"admin", "secret"}});
    const UsernameToken token = kTokenCases[0].token;
    EXPECT_EQ(checker.check(token, kNow, "<Stop/>"), "");
    EXPECT_EQ(checker.check(token, kNow + 1s, "<Stop/>"), "the Nonce was used before");
    // The same token with another request, as libonvif sends them within a
    // millisecond, and the same nonce with another Created.
    EXPECT_EQ(checker.check(token, kNow + 1s, "<GetStatus/>"), "");
    EXPECT_EQ(checker.check(kTokenCases[1].token, kNow + 1s, "<Stop/>"), "");
    EXPECT_EQ(checker.check(kTokenCases[1].token, kNow + 2s, "<Stop/>"), "the Nonce was used before");
    // A wrong digest with a fresh nonce does not use the nonce up.
    UsernameToken other = kTokenCases[2].token;
    other.nonce = "ZmVkY2JhOTg3NjU0MzIxMA==";
    other.password = "wrong=";
    EXPECT_EQ(checker.check(other, kNow), "wrong user or password");
    // This digest was worked out for the nonce set above, so the token is good now; had the failed
    // try used the nonce up, this would be refused.
    other.password = "mellTv+pQC0mqTdNOUCM0q6ctNb=";
    EXPECT_EQ(checker.check(other, kNow), "");
    // Past the window the same token is stale, whatever the nonce.
    EXPECT_EQ(checker.check(token, kNow + 6min),
              "Created is more than 5 minutes away from this server's clock");
}

class OnvifUsersFile : public ::testing::Test {
protected:
    std::string write(const std::string &text, mode_t mode) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the mode is set. chmod then gives the exact mode, whatever the umask took away at
        // creation.
        std::ofstream(path_) << text;
        chmod(path_.c_str(), mode);
        return path_;
    }
    void TearDown() override { std::remove(path_.c_str()); }
    // The process id keeps test processes that run side by side off each other's file.
    std::string path_ = ::testing::TempDir() + "onvif_users_" + std::to_string(getpid());
};

TEST_F(OnvifUsersFile, ReadsUsersAndPasswordsThatMayHoldColons) {
    // Comment and blank lines are skipped, a CR before the line end is dropped, and the first
    // colon alone divides: nvr:a:b:c is user nvr with password a:b:c.
    const Users users = readUsersFile(write("# recorders\nadmin:secret\n\nnvr:a:b:c\r\n", 0600));
    EXPECT_EQ(users, (Users{{"admin", "secret"}, {"nvr", "a:b:c"}}));
}

struct BadUsersCase {
    const char *name;
    const char *text;
    mode_t mode;
    const char *message;  // after "PATH"
};

// Lines are counted from 1. The two mode cases hold a good text, so the mode alone refuses them,
// and their message ends where the path follows once more.
const BadUsersCase kBadUsersCases[] = {
    {"ReadableByOthers", "admin:secret\n", 0644,
     ": the users file is open to its group or to others (mode 0644); chmod 600 "},
    {"ReadableByGroup", "admin:secret\n", 0640,
     ": the users file is open to its group or to others (mode 0640); chmod 600 "},
    {"NoColon", "admin:secret\njustaname\n", 0600, ":2: not user:password"},
    {"EmptyPassword", "admin:\n", 0600, ":1: not user:password"},
    {"EmptyUser", ":secret\n", 0600, ":1: not user:password"},
    {"UserTwice", "admin:one\nadmin:two\n", 0600, ":2: user 'admin' is given twice"},
    {"SpaceInUser", "ad min:secret\n", 0600,
     ":1: the user name holds a space, a control character or one of < > &"},
    {"NoUser", "# nobody\n", 0600, ": the users file names no user"},
};

class OnvifBadUsersFile : public OnvifUsersFile, public ::testing::WithParamInterface<BadUsersCase> {};

TEST_P(OnvifBadUsersFile, IsRefusedWithTheReasonAndNoPassword) {
    const std::string path = write(GetParam().text, GetParam().mode);
    try {
        readUsersFile(path);
        FAIL() << "accepted";
    } catch (const UsageError &e) {
        std::string expected = path + GetParam().message;
        // The chmod messages close with a command to copy, so the path is expected a second time
        // at the end.
        if (std::string(GetParam().message).find("chmod") != std::string::npos) expected += path;
        EXPECT_EQ(std::string(e.what()), expected);
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OnvifBadUsersFile, ::testing::ValuesIn(kBadUsersCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OnvifUsersFile, AMissingFileIsRefused) { EXPECT_THROW(readUsersFile(path_ + ".absent"), UsageError); }

}  // namespace
}  // namespace jvc::ptzhost::serve::onvif
