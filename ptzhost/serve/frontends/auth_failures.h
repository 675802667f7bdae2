// Wrong tokens, by the address they came from. Each is logged with the
// peer; after one, the next attempt from that address is taken only once
// a wait has passed that doubles with every failure in a row (0.5 s, 1 s,
// 2 s ... 30 s), so that guessing costs time. An attempt during the wait is
// refused unchecked. The control protocol and the web panel share one.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_AUTH_FAILURES_H
#define JVC_PTZHOST_SERVE_FRONTENDS_AUTH_FAILURES_H

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "timers.h"

namespace jvc::ptzhost::serve {

constexpr std::chrono::milliseconds kFirstAuthWait{500};
constexpr std::chrono::milliseconds kLongestAuthWait{30000};
// An address without a failure for this long starts afresh.
constexpr std::chrono::minutes kAuthFailuresForgotten{10};
// Addresses remembered at most; past that the one idle longest goes.
constexpr std::size_t kAuthFailureAddresses = 4096;

class AuthFailures {
public:
    explicit AuthFailures(const Timers &clock) : clock_(clock) {}

    // How long an attempt from peer waits yet; zero: it is checked now.
    std::chrono::milliseconds wait(const boost::asio::ip::address &peer) const;
    // A wrong token from peer (who: "control client 3 (127.0.0.1:40312)").
    // Returns the line to log.
    std::string failed(const boost::asio::ip::address &peer, const std::string &who);
    // The right token: the address starts afresh.
    void succeeded(const boost::asio::ip::address &peer);
    // The refusal during a wait: "too many wrong tokens from 127.0.0.1: try again in 2 s".
    std::string refusal(const boost::asio::ip::address &peer) const;

private:
    struct Record {
        unsigned failures = 0;
        CoreTime last{};
        CoreTime next{};  // no attempt is checked before
    };
    static std::string key(const boost::asio::ip::address &peer);
    const Record *find(const std::string &key) const;

    const Timers &clock_;
    std::map<std::string, Record> records_;
};

}  // namespace jvc::ptzhost::serve

#endif
