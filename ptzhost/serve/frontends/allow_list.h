// The peers a front-end without a password answers (VISCA, Pelco): CIDR
// blocks from --allow and the file's allow = [...]. Loopback is always
// allowed; a listener on any other address needs a list.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_ALLOW_LIST_H
#define JVC_PTZHOST_SERVE_FRONTENDS_ALLOW_LIST_H

#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace jvc::ptzhost::serve {

class AllowList {
public:
    // "192.0.2.0/24", "2001:db8::/32", or one address. Throws UsageError
    // led by where ("--allow") for anything else.
    void add(const std::string &where, const std::string &cidr);
    bool empty() const { return blocks_.empty(); }
    // Loopback, or inside one of the blocks. An IPv4 peer seen as an
    // IPv4-mapped IPv6 address counts as IPv4.
    bool allows(const boost::asio::ip::address &peer) const;

private:
    struct Block {
        boost::asio::ip::address network;
        unsigned prefix = 0;
    };
    std::vector<Block> blocks_;
};

}  // namespace jvc::ptzhost::serve

#endif
