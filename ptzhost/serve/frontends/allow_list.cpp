/*
 * Decides whether a peer address may connect, by comparing its leading bits with a list of stored
 * blocks. Blocks and peers both pass through the same IPv4-mapped conversion, so the two forms of
 * one address compare equal. An empty list still admits loopback.
 */
#include "allow_list.h"

#include <array>

#include "errors.h"
#include "user_text.h"

namespace jvc::ptzhost::serve {

namespace {

namespace ip = boost::asio::ip;

ip::address plain(const ip::address &address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    return address;
}

template <std::size_t N>
bool samePrefix(const std::array<unsigned char, N> &a, const std::array<unsigned char, N> &b, unsigned prefix) {
    // Compares whole bytes, then the leading bits of the last one: prefix 20 checks two full bytes
    // and then masks the third with 0xF0. Prefix 0 matches everything.
    for (std::size_t i = 0; i < N && prefix > 0; ++i) {
        const unsigned bits = prefix >= 8 ? 8 : prefix;
        const unsigned mask = (0xFFu << (8 - bits)) & 0xFFu;
        if ((a[i] & mask) != (b[i] & mask)) return false;
        prefix -= bits;
    }
    return true;
}

}  // namespace

void AllowList::add(const std::string &where, const std::string &cidr) {
    const std::size_t slash = cidr.find('/');
    boost::system::error_code error;
    const ip::address network = plain(ip::make_address(cidr.substr(0, slash), error));
    // Width follows the converted address, so a mapped IPv6 block takes a prefix of at most 32.
    // Without a slash the full width stays, meaning a single address.
    const unsigned width = network.is_v4() ? 32 : 128;
    unsigned prefix = width;
    if (!error && slash != std::string::npos) {
        const IntegerText read = readInteger(cidr.substr(slash + 1), 0, width, false);
        if (read.status != IntegerText::kOk) error = boost::asio::error::invalid_argument;
        prefix = static_cast<unsigned>(read.value);
    }
    if (error)
        throw UsageError(where + ": " + inQuotes(cidr) +
                         " is not an address or a block of addresses (192.0.2.0/24, 2001:db8::/32)");
    blocks_.push_back(Block{network, prefix});
}

bool AllowList::allows(const ip::address &given) const {
    const ip::address peer = plain(given);
    if (peer.is_loopback()) return true;
    for (const Block &block : blocks_) {
        // Families must match before the to_v4 or to_v6 calls below, which throw on the wrong
        // kind.
        if (block.network.is_v4() != peer.is_v4()) continue;
        const bool inside = peer.is_v4()
                                ? samePrefix(block.network.to_v4().to_bytes(), peer.to_v4().to_bytes(), block.prefix)
                                : samePrefix(block.network.to_v6().to_bytes(), peer.to_v6().to_bytes(), block.prefix);
        if (inside) return true;
    }
    return false;
}

}  // namespace jvc::ptzhost::serve
