// Who may call the ONVIF services: the users file (--onvif-users) and
// WS-UsernameToken with PasswordDigest, its time window and its nonces.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_ONVIF_ONVIF_SECURITY_H
#define JVC_PTZHOST_SERVE_FRONTENDS_ONVIF_ONVIF_SECURITY_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace jvc::ptzhost::serve::onvif {

using WallClock = std::chrono::system_clock;
using WallTime = WallClock::time_point;

// user -> password.
using Users = std::map<std::string, std::string>;

// Reads "user:password" lines (empty lines and lines starting with '#'
// are passed over). Throws UsageError "FILE: why" when it cannot be read,
// is readable by its group or by others, or holds a line that is not
// user:password; a password is never part of a message.
Users readUsersFile(const std::string &path);

// SHA-1 of bytes, and Base64 both ways (decode: nothing when the text is
// not Base64).
std::string sha1(const std::string &bytes);
std::string base64Encode(const std::string &bytes);
std::optional<std::string> base64Decode(const std::string &text);

// "2026-12-24T17:05:03Z", "2026-12-24T17:05:03.250Z": UTC; nothing when it
// is no such time.
std::optional<WallTime> parseUtcTime(const std::string &text);

// What a request's UsernameToken carries.
struct UsernameToken {
    std::string username;
    std::string password;      // as sent: the Base64 digest
    std::string passwordType;  // the Type attribute
    std::string nonce;         // Base64
    std::string created;
};

constexpr auto kTokenWindow = std::chrono::minutes(5);
constexpr std::size_t kMaxRememberedNonces = 16384;

// Checks tokens against the users: the digest, the time window (either
// side of now) and requests (the token with the body it came with) seen
// before within the window.
class TokenChecker {
public:
    explicit TokenChecker(Users users) : users_(std::move(users)) {}

    bool enabled() const { return !users_.empty(); }
    // Empty when the token is good (and its nonce is remembered); else why
    // not, in words that name neither the password nor the digest.
    std::string check(const UsernameToken &token, WallTime now, const std::string &body = {});

private:
    Users users_;
    std::map<std::string, WallTime> nonces_;  // "nonce created body-hash" -> its Created
};

// HTTP Digest (MD5, qop auth) for clients that use it instead of a
// UsernameToken: the challenges it gives out, and the answers, each nonce
// taken with a rising count and forgotten after the window.
class HttpDigest {
public:
    static constexpr const char *kRealm = "ptzhost";
    static constexpr std::size_t kMaxNonces = 4096;

    // nonces: where fresh nonces come from (random in serve, counted in the
    // tests).
    HttpDigest(Users users, std::function<std::string()> nonces)
        : users_(std::move(users)), nonces_(std::move(nonces)) {}

    // A WWW-Authenticate value with a fresh nonce.
    std::string challenge(WallTime now);
    // The user when the Authorization value answers one of our challenges
    // for this method and path; else nothing, and why in words.
    std::optional<std::string> check(const std::string &authorization, const std::string &method,
                                     const std::string &path, WallTime now, std::string &why);

private:
    struct Issued {
        WallTime when;
        unsigned long count = 0;  // the highest nc taken
    };
    Users users_;
    std::function<std::string()> nonces_;
    std::map<std::string, Issued> issued_;
};

// Random bytes as hex, for nonces.
std::string randomHex(std::size_t bytes);

// MD5 as lowercase hex.
std::string md5Hex(const std::string &bytes);

}  // namespace jvc::ptzhost::serve::onvif

#endif
