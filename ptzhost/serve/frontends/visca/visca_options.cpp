/*
 * Builds ViscaOptions from the command line and the cameras' settings, throwing UsageError at the
 * first bad value. Listeners from --visca and from the visca keys are gathered into one list
 * before the allow-list rule is applied, so both sources meet the same rule. The serial chain and
 * the hold are then read on their own. Cameras are referred to by their index in options.cameras,
 * so the result fits only that list in that order.
 */
#include "visca_options.h"

#include "errors.h"
#include "user_text.h"

namespace jvc::ptzhost::serve::visca {

namespace {

// Returns a reference, so the empty list is static to outlive the call; a found list lives as long
// as options. An option that was not given looks the same as one with no values.
const std::vector<std::string> &given(const ServeOptions &options, const std::string &name) {
    static const std::vector<std::string> none;
    const auto found = options.frontEndOptions.find(name);
    return found == options.frontEndOptions.end() ? none : found->second;
}

// "udp://HOST:PORT" or "tcp://HOST:PORT".
ViscaListener parseListener(const std::string &where, const std::string &address) {
    ViscaListener listener;
    std::string rest;
    // rfind from position 0 can match only at the start, so the scheme must lead the text, in
    // lower case. Both prefixes are six characters long, hence the same substr below.
    if (address.rfind("udp://", 0) == 0) {
        listener.kind = ViscaListener::kUdp;
        rest = address.substr(6);
    } else if (address.rfind("tcp://", 0) == 0) {
        listener.kind = ViscaListener::kTcp;
        rest = address.substr(6);
    } else {
        throw UsageError(where + ": " + inQuotes(address) + " is not udp://HOST:PORT or tcp://HOST:PORT");
    }
    listener.endpoint = parseEndpoint(where, rest);
    // Both callers replace this with a fuller text that includes the address.
    listener.where = where;
    return listener;
}

// A camera's visca key: one address, or several (a list in the file).
std::vector<std::string> words(const std::string &text) {
    // A run of separators yields no empty words: "a, b,,c" gives a, b and c.
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\n' || c == '\t') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no separator after it to push it.
    if (!word.empty()) out.push_back(word);
    return out;
}

}  // namespace

ViscaOptions readViscaOptions(const ServeOptions &options) {
    ViscaOptions visca;
    for (const std::string &cidr : options.allow) visca.allow.add("--allow", cidr);

    for (const std::string &text : given(options, "visca")) {
        const std::string where = "--visca " + text;
        // The first equals sign splits the text, so a later one stays in the address and a name
        // containing one cannot be given here.
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos)
            throw UsageError("--visca: " + inQuotes(text) +
                             " is not NAME=udp://HOST:PORT or NAME=tcp://HOST:PORT");
        const std::string name = text.substr(0, equals);
        ViscaListener listener = parseListener("--visca", text.substr(equals + 1));
        listener.where = where;
        // The index is declared outside the loop because it is the result: it stops at the first
        // camera of that name, or at the size when there is none.
        std::size_t index = 0;
        for (; index < options.cameras.size(); ++index)
            if (options.cameras[index].name == name) break;
        if (index == options.cameras.size()) throw UsageError("--visca: no camera named " + inQuotes(name));
        listener.camera = index;
        listener.cameraName = name;
        visca.listeners.push_back(listener);
    }
    // The camera is known here, so no name is looked up. A key holding only separators adds no
    // listener.
    for (std::size_t index = 0; index < options.cameras.size(); ++index) {
        const CameraConfig &camera = options.cameras[index];
        const auto found = camera.settings.find("visca");
        if (found == camera.settings.end()) continue;
        for (const std::string &address : words(found->second)) {
            ViscaListener listener = parseListener(camera.where + ": visca", address);
            listener.camera = index;
            listener.cameraName = camera.name;
            listener.where = camera.where + ": visca = " + inQuotes(address);
            visca.listeners.push_back(listener);
        }
    }
    // This must follow both loops above to see every listener. One endpoint beyond loopback with
    // an empty allow-list stops the whole start, whether it is UDP or TCP; loopback listeners need
    // no list.
    for (const ViscaListener &listener : visca.listeners) {
        if (!isLoopback(listener.endpoint) && visca.allow.empty())
            throw UsageError(listener.where +
                             ": VISCA has no password, so a listener beyond loopback needs an allow-list "
                             "(--allow CIDR, or allow = [...] in [serve])");
    }

    const std::vector<std::string> &lines = given(options, "visca-line");
    if (lines.size() > 1) throw UsageError("--visca-line: given more than once");
    if (!lines.empty()) {
        ViscaChainLine line;
        const std::string &text = lines.front();
        const std::size_t comma = text.find(',');
        // Without a comma, substr takes the whole text as the device and the baud rate keeps its
        // default; "/dev/ttyS0,9600" gives the device and 9600.
        line.device = text.substr(0, comma);
        if (line.device.empty()) throw UsageError("--visca-line: " + inQuotes(text) + " names no device");
        if (comma != std::string::npos) {
            // The range here only bounds the reading; the table decides. 14400 reads well and is
            // then refused.
            const IntegerText baud = readInteger(text.substr(comma + 1), 1, 4000000, false);
            static const unsigned rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
            bool known = false;
            // The value is compared only when the status is kOk, so a failed reading matches no
            // rate.
            for (unsigned rate : rates)
                known = known || (baud.status == IntegerText::kOk && baud.value == rate);
            if (!known)
                throw UsageError(
                    "--visca-line: " + inQuotes(text) +
                    ": the baud rate must be one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200");
            line.baud = static_cast<unsigned>(baud.value);
        }
        // Every camera is on the chain, at its visca_address or, without
        // one, at its place among the cameras (the first at 1).
        for (std::size_t index = 0; index < options.cameras.size(); ++index) {
            const CameraConfig &camera = options.cameras[index];
            int address = static_cast<int>(index) + 1;
            const auto found = camera.settings.find("visca_address");
            // A written address out of range is an error, but a default beyond 7 just leaves the
            // camera off the chain: an eighth camera without the key is skipped, and with
            // visca_address 3 it joins if 3 is free.
            if (found != camera.settings.end()) {
                const IntegerText read = readInteger(found->second, 1, 7, false);
                if (read.status != IntegerText::kOk)
                    throw UsageError(camera.where + ": visca_address " + inQuotes(found->second) +
                                     " must be a number from 1 to 7");
                address = static_cast<int>(read.value);
            } else if (address > 7) {
                continue;  // a chain has room for seven
            }
            // Comparing with the cameras already placed is enough, as each later one is compared
            // in its turn. Defaults count too: if the first camera has visca_address 2 and the
            // second has no key, both want 2 and the second is reported.
            for (const ViscaCamera &other : line.cameras) {
                if (other.address == address)
                    throw UsageError(camera.where + ": visca_address " + std::to_string(address) +
                                     " is taken by " + options.cameras[other.index].name);
            }
            line.cameras.push_back(ViscaCamera{index, address});
        }
        // The first camera either gets an address or throws, so this is reached only when there
        // are no cameras at all.
        if (line.cameras.empty()) throw UsageError("--visca-line: no camera for the chain");
        visca.line = line;
    }

    const std::vector<std::string> &holds = given(options, "visca-hold");
    if (holds.size() > 1) throw UsageError("--visca-hold: given more than once");
    if (!holds.empty()) {
        // 0 is allowed and means that the hold never lapses; the upper limit is one hour.
        const IntegerText hold = readInteger(holds.front(), 0, 3600000, false);
        if (hold.status != IntegerText::kOk)
            throw UsageError("--visca-hold: " + inQuotes(holds.front()) +
                             " must be a number of milliseconds from 0 to 3600000");
        visca.hold = std::chrono::milliseconds(hold.value);
    }
    return visca;
}

}  // namespace jvc::ptzhost::serve::visca
