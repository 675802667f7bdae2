/*
 * Keeps one record per address text and turns its failures in a row into the earliest time of the
 * next attempt. failed() writes that time, wait() and refusal() read it through find(), and
 * succeeded() drops the record. Nothing here blocks: the caller asks wait() first and checks the
 * token only at zero.
 */
#include "auth_failures.h"

#include <algorithm>

namespace jvc::ptzhost::serve {

std::string AuthFailures::key(const boost::asio::ip::address &peer) {
    if (peer.is_v6() && peer.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, peer.to_v6()).to_string();
    return peer.to_string();
}

const AuthFailures::Record *AuthFailures::find(const std::string &key) const {
    const auto found = records_.find(key);
    // A stale record counts as absent but stays in the map until failed() or succeeded() deals
    // with it.
    if (found == records_.end() || clock_.now() - found->second.last >= kAuthFailuresForgotten)
        return nullptr;
    return &found->second;
}

std::chrono::milliseconds AuthFailures::wait(const boost::asio::ip::address &peer) const {
    const Record *record = find(key(peer));
    if (!record || record->next <= clock_.now()) return std::chrono::milliseconds(0);
    // Rounded up: a wait of a fraction of a millisecond is still a wait.
    return std::chrono::ceil<std::chrono::milliseconds>(record->next - clock_.now());
}

std::string AuthFailures::failed(const boost::asio::ip::address &peer, const std::string &who) {
    const std::string address = key(peer);
    const CoreTime now = clock_.now();
    // Only a new address needs room, so a known one never evicts another.
    if (records_.size() >= kAuthFailureAddresses && records_.find(address) == records_.end()) {
        const auto idlest =
            std::min_element(records_.begin(), records_.end(),
                             [](const auto &a, const auto &b) { return a.second.last < b.second.last; });
        records_.erase(idlest);
    }
    Record &record = records_[address];
    if (now - record.last >= kAuthFailuresForgotten) record.failures = 0;
    ++record.failures;
    record.last = now;
    std::chrono::milliseconds wait = kFirstAuthWait;
    // The seventh failure doubles 500 ms six times to 32000, cut to 30000 below; stopping at the
    // cap keeps a long run from overflowing.
    for (unsigned i = 1; i < record.failures && wait < kLongestAuthWait; ++i) wait *= 2;
    wait = std::min(wait, kLongestAuthWait);
    record.next = now + wait;
    const std::string count =
        record.failures == 1 ? std::string("the first") : std::to_string(record.failures);
    return "serve: " + who + " gave a wrong token (" + count + " in a row from " + address +
           "; its next attempt is taken after " + std::to_string(wait.count()) + " ms)";
}

void AuthFailures::succeeded(const boost::asio::ip::address &peer) { records_.erase(key(peer)); }

std::string AuthFailures::refusal(const boost::asio::ip::address &peer) const {
    // Rounded up: 1200 ms left reads 2 s, and never 0 s while time remains.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait(peer)).count();
    return "too many wrong tokens from " + key(peer) + ": try again in " + std::to_string(seconds) + " s";
}

}  // namespace jvc::ptzhost::serve
