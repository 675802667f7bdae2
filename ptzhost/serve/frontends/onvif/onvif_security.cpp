#include "onvif_security.h"

#include <sys/stat.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <ctime>
#include <fstream>
#include <random>

#include "errors.h"
#include "file_option.h"
#include "user_text.h"

namespace jvc::ptzhost::serve::onvif {

namespace {

constexpr const char *kDigestType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";

}  // namespace

Users readUsersFile(const std::string &path) {
    checkReadableFile("--onvif-users", path);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) throw UsageError("--onvif-users: cannot read " + inQuotes(path));
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        throw UsageError(path + ": the users file is open to its group or to others (mode " + mode +
                         "); chmod 600 " + path);
    }
    std::ifstream file(path);
    if (!file) throw UsageError("--onvif-users: cannot read " + inQuotes(path));
    Users users;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::size_t colon = line.find(':');
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (colon == std::string::npos || colon == 0 || colon + 1 == line.size())
            throw UsageError(where + "not user:password");
        const std::string user = line.substr(0, colon);
        for (char c : user) {
            if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F || c == '<' || c == '>' || c == '&')
                throw UsageError(where + "the user name holds a space, a control character or one of < > &");
        }
        if (!users.emplace(user, line.substr(colon + 1)).second)
            throw UsageError(where + "user '" + user + "' is given twice");
    }
    if (users.empty()) throw UsageError(path + ": the users file names no user");
    return users;
}

std::string sha1(const std::string &bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1) return {};
    return std::string(reinterpret_cast<const char *>(digest), length);
}

std::string base64Encode(const std::string &bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap round for fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left fills two characters and two pads: 'M', 0x4D, gives the indexes 19 and 16, so
    // TQ==.
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// White space is skipped, the rest is strict. Empty text decodes to an empty string, not to
// nothing, so a caller who needs bytes must test for both.
std::optional<std::string> base64Decode(const std::string &text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string clean;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        clean += c;
    }
    if (clean.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < clean.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = clean[i + k];
            // A pad is taken only as the third or fourth character of the last group, and after it
            // only another pad may follow: TQ== passes, TQ=A does not.
            if (c == '=' && i + 4 == clean.size() && k >= 2) {
                v[k] = 0;
                ++pad;
            } else if (pad > 0 || (v[k] = value(c)) < 0) {
                return std::nullopt;
            }
        }
        const unsigned bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((bits >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((bits >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(bits & 0xFF);
    }
    return out;
}

std::optional<WallTime> parseUtcTime(const std::string &text) {
    // YYYY-MM-DDTHH:MM:SS[.fraction]Z
    auto digits = [&text](std::size_t at, std::size_t count) -> int {
        if (at + count > text.size()) return -1;
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    // digits() gives -1 for a character that is no digit, and the lower bounds refuse it. Second
    // 60 lets a leap second through.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    std::size_t at = 19;
    long millis = 0;
    if (text[at] == '.') {
        ++at;
        // The scale runs 100, 10, 1 and then 0, so digits after the third are read but add
        // nothing: .1239 gives 123 milliseconds.
        long scale = 100;
        const std::size_t first = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            millis += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == first) return std::nullopt;
    }
    if (at + 1 != text.size() || (text[at] != 'Z' && text[at] != 'z')) return std::nullopt;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm() takes the fields as UTC, where mktime() would take local time. Its -1 can only mean
    // failure here, as years before 1970 are refused above.
    const std::time_t seconds = timegm(&parts);
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    return WallClock::from_time_t(seconds) + std::chrono::milliseconds(millis);
}

// Returns an empty string for an accepted token, else the reason. The table of used tokens is
// reached only after the password has matched, so a wrong one adds nothing to it.
std::string TokenChecker::check(const UsernameToken &token, WallTime now, const std::string &body) {
    if (token.username.empty()) return "no UsernameToken";
    if (token.passwordType != kDigestType) return "only PasswordDigest is accepted";
    const auto user = users_.find(token.username);
    const std::optional<WallTime> created = parseUtcTime(token.created);
    if (!created) return "Created is not a UTC time";
    if (*created < now - kTokenWindow || *created > now + kTokenWindow)
        return "Created is more than 5 minutes away from this server's clock";
    const std::optional<std::string> nonce = base64Decode(token.nonce);
    if (!nonce || nonce->empty()) return "the Nonce is not Base64";
    // Same work whether the user exists or not.
    const std::string password = user == users_.end() ? std::string() : user->second;
    // Hashes the decoded nonce but Created as the client wrote it; a time put into another form
    // would give another digest.
    const std::string expected = base64Encode(sha1(*nonce + token.created + password));
    // CRYPTO_memcmp() takes the same time wherever the texts differ, and needs equal lengths,
    // hence the size test before it.
    const bool same = expected.size() == token.password.size() &&
                      CRYPTO_memcmp(expected.data(), token.password.data(), expected.size()) == 0;
    // One reason for both cases, so the reply does not tell which names exist. The user test is
    // needed: an unknown name was hashed with an empty password, and that digest could match.
    if (user == users_.end() || !same) return "wrong user or password";
    for (auto it = nonces_.begin(); it != nonces_.end();) {
        it = it->second < now - kTokenWindow || it->second > now + kTokenWindow ? nonces_.erase(it)
                                                                                : std::next(it);
    }
    // What is refused is a request sent again: the same token with the same
    // body. libonvif keeps one nonce for a second and, within one
    // millisecond, sends the same token with another request.
    const std::string key = token.nonce + " " + token.created + " " + base64Encode(sha1(body));
    if (nonces_.count(key) > 0) return "the Nonce was used before";
    // A full table refuses the request instead of dropping an entry, whose token could then be
    // accepted again.
    if (nonces_.size() >= kMaxRememberedNonces) return "too many requests within 5 minutes";
    nonces_.emplace(key, *created);
    return {};
}

std::string randomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), static_cast<int>(bytes)) != 1) {
        std::random_device device;
        for (char &c : raw) c = static_cast<char>(device() & 0xFF);
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : raw) {
        out += kDigits[(static_cast<unsigned char>(c) >> 4) & 0x0F];
        out += kDigits[static_cast<unsigned char>(c) & 0x0F];
    }
    return out;
}

// Lower case matters: HTTP Digest hashes this text again, and upper-case digits would give another
// response.
std::string md5Hex(const std::string &bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 0x0F];
    }
    return out;
}

namespace {

// The key="value" and key=token pairs of an Authorization value.
std::optional<std::map<std::string, std::string>> digestFields(const std::string &text) {
    // Keys are kept in lower case, values as sent. A missing '=', an open quote, or an empty or
    // repeated key makes the whole header unreadable; empty text gives an empty map.
    std::map<std::string, std::string> fields;
    std::size_t at = 0;
    auto skipSpace = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == ',')) ++at;
    };
    skipSpace();
    while (at < text.size()) {
        const std::size_t equals = text.find('=', at);
        if (equals == std::string::npos) return std::nullopt;
        std::string key = text.substr(at, equals - at);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        for (char &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        at = equals + 1;
        std::string value;
        if (at < text.size() && text[at] == '"') {
            ++at;
            while (at < text.size() && text[at] != '"') {
                if (text[at] == '\\' && at + 1 < text.size()) ++at;
                value += text[at++];
            }
            if (at == text.size()) return std::nullopt;
            ++at;
        } else {
            while (at < text.size() && text[at] != ',' && text[at] != ' ') value += text[at++];
        }
        if (key.empty() || !fields.emplace(key, value).second) return std::nullopt;
        skipSpace();
    }
    return fields;
}

}  // namespace

// Clears aged nonces first; if the table is still full, the oldest gives way, so a new client
// still gets a challenge and the table does not grow past its limit.
std::string HttpDigest::challenge(WallTime now) {
    for (auto it = issued_.begin(); it != issued_.end();)
        it = it->second.when < now - kTokenWindow ? issued_.erase(it) : std::next(it);
    if (issued_.size() >= kMaxNonces) {
        auto oldest = issued_.begin();
        for (auto it = issued_.begin(); it != issued_.end(); ++it)
            if (it->second.when < oldest->second.when) oldest = it;
        issued_.erase(oldest);
    }
    const std::string nonce = nonces_();
    issued_[nonce] = Issued{now, 0};
    return std::string("Digest realm=\"") + kRealm + "\", qop=\"auth\", algorithm=MD5, nonce=\"" + nonce +
           "\"";
}

// Returns the user's name, or nothing with the reason in why. The count is compared and stored
// last, so a request with a wrong password does not use up a number.
std::optional<std::string> HttpDigest::check(const std::string &authorization, const std::string &method,
                                             const std::string &path, WallTime now, std::string &why) {
    if (authorization.compare(0, 7, "Digest ") != 0) {
        why = "no HTTP Digest";
        return std::nullopt;
    }
    const auto fields = digestFields(authorization.substr(7));
    if (!fields) {
        why = "the Digest header cannot be read";
        return std::nullopt;
    }
    auto field = [&fields](const char *key) {
        const auto found = fields->find(key);
        return found == fields->end() ? std::string() : found->second;
    };
    const std::string algorithm = field("algorithm");
    if (!algorithm.empty() && algorithm != "MD5") {
        why = "only MD5 digests are taken";
        return std::nullopt;
    }
    if (field("qop") != "auth") {
        why = "the Digest needs qop auth";
        return std::nullopt;
    }
    // The same path goes into ha2, so a digest made for one service path does not pass at another.
    if (field("realm") != kRealm || field("uri") != path) {
        why = "the Digest is for another realm or path";
        return std::nullopt;
    }
    const auto issued = issued_.find(field("nonce"));
    // Age is tested again because old nonces are cleared only when challenge() runs.
    if (issued == issued_.end() || issued->second.when < now - kTokenWindow) {
        why = "the Digest's nonce is not one of ours, or too old";
        return std::nullopt;
    }
    const std::string ncText = field("nc");
    // Eight hex digits reach FFFFFFFF at most, which fits an unsigned long, so stoul() below
    // cannot throw.
    if (ncText.size() != 8 || ncText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        why = "the Digest's nc is not 8 hex digits";
        return std::nullopt;
    }
    const unsigned long count = std::stoul(ncText, nullptr, 16);
    const auto user = users_.find(field("username"));
    const std::string password = user == users_.end() ? std::string() : user->second;
    const std::string ha1 = md5Hex(field("username") + ":" + kRealm + ":" + password);
    const std::string ha2 = md5Hex(method + ":" + path);
    // The nc goes in as sent, not as a number: 0000000a and 0000000A hash differently.
    const std::string expected =
        md5Hex(ha1 + ":" + field("nonce") + ":" + ncText + ":" + field("cnonce") + ":auth:" + ha2);
    const std::string given = field("response");
    const bool same =
        expected.size() == given.size() && CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
    if (user == users_.end() || !same) {
        why = "wrong user or password";
        return std::nullopt;
    }
    // The nc must rise on each nonce, though it may skip: after 00000003, 00000005 is taken, and
    // 00000003 or 00000002 is refused.
    if (count <= issued->second.count) {
        why = "the Digest's nc was used before";
        return std::nullopt;
    }
    issued->second.count = count;
    return user->first;
}

}  // namespace jvc::ptzhost::serve::onvif
