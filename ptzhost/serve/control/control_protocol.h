// The control protocol of `ptzhost serve --listen`: one command a line,
// one reply line a command ("ok" or "error: why"). This file reads a line
// into a request and a camera action into ptzhost's Action; it does no
// input or output.
#ifndef JVC_PTZHOST_SERVE_CONTROL_PROTOCOL_H
#define JVC_PTZHOST_SERVE_CONTROL_PROTOCOL_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "actions.h"
#include "fleet_events.h"
#include "intent.h"
#include "serve_config.h"

namespace jvc::ptzhost::serve {

constexpr std::size_t kMaxCommandLine = 4096;  // bytes, without the line end
constexpr std::int32_t kMaxLeaseMilliseconds = 3600000;
constexpr std::int32_t kMaxTapMilliseconds = 60000;

// A command the server refuses; what() is the reason that follows "error: ".
struct ProtocolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class RequestKind {
    kAction,     // @NAME ACTION...
    kCameras,    // cameras
    kLease,      // lease MS (0: no lease)
    kPing,       // ping
    kSubscribe,  // subscribe
    kAuth,       // auth TOKEN
    kHelp,       // help
    kVersion,    // version
    kStatus,     // status
    kStop,       // stop: every camera, whoever moves it
};

// What help answers, one line each, before its "ok".
const std::vector<std::string> &helpLines();

struct Request {
    RequestKind kind = RequestKind::kPing;
    std::string camera;              // kAction
    std::vector<std::string> words;  // kAction: the action's words
    std::int32_t milliseconds = 0;   // kLease
    std::string token;               // kAuth
};

// Reads one command line (without its line end; a trailing '\r' is
// allowed). Throws ProtocolError for an empty, unknown or malformed one.
Request parseRequest(std::string_view line);

// Cuts a connection's input into command lines. A line ends at "\n",
// "\r" or "\r\n" (button boxes often send "\r" alone); blank lines are
// dropped; a line longer than kMaxCommandLine is given once as kTooLong
// and the rest of it is skipped up to its end.
class LineSplitter {
public:
    struct Piece {
        bool tooLong = false;
        std::string text;  // the line without its end; empty when tooLong
        bool operator==(const Piece &other) const { return tooLong == other.tooLong && text == other.text; }
    };

    // The lines the bytes complete, in order.
    std::vector<Piece> feed(std::string_view bytes);
    // The end of the input: a last line that had no line end.
    std::vector<Piece> finish();

private:
    void end(std::vector<Piece> &out);

    std::string line_;
    bool discarding_ = false;
    bool afterCarriageReturn_ = false;
};

// The action a camera is asked for, in ptzhost's grammar, with named
// presets of that camera put in as numbers ("exec preset1 door") and preset
// numbers held to the camera's presetNumbers, as the CLI holds them. info and
// wait are refused, and so is more than one action or a tap over a minute.
// Throws ProtocolError.
Action resolveAction(const CameraConfig &camera, const std::vector<std::string> &words,
                     const std::vector<std::string> &buttons);

// The action as the camera core's intent; a tap's time becomes its hold.
// Throws ProtocolError for info and wait.
Intent intentOf(const Action &action);

// A motion as the protocols name it: pan-tilt-zoom, lens-a, lens-b.
const char *motionName(Motion motion);

// Compares two texts in time that depends on their lengths only.
bool sameToken(std::string_view given, std::string_view expected);

}  // namespace jvc::ptzhost::serve

#endif
