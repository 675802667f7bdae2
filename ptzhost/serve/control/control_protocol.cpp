/*
 * Turns the bytes of a connection into lines, a line into a Request, and the words of a camera
 * request into one Action and then an Intent. LineSplitter holds the unfinished line between
 * calls, so each input stream needs its own object; the parsing functions work from their
 * arguments alone. For a kAction request, resolveAction takes Request::words together with the
 * configuration of the camera that Request::camera names, and intentOf takes its result. A refusal
 * leaves as a ProtocolError with the reason as its text, while an overlong line leaves the
 * splitter as a flagged Piece instead.
 */
#include "control_protocol.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include "errors.h"
#include "user_text.h"

namespace jvc::ptzhost::serve {

namespace {

// Runs of spaces and tabs count as one separator, so no empty word comes out and a blank line
// gives an empty vector. The clear() after the move matters: a moved-from string has no specified
// content, and the next word is built in the same variable.
std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// The count includes the command word itself: "auth TOKEN" is 2, and a command without arguments
// is 1.
void expectCount(const std::vector<std::string> &words, std::size_t count, const char *usage) {
    if (words.size() != count) throw ProtocolError(std::string("usage: ") + usage);
}

bool blank(std::string_view line) {
    for (char c : line) {
        if (c != ' ' && c != '\t') return false;
    }
    return true;
}

// Both lists end up inside error replies and are kept by hand, so a new command or action has to
// be added here as well as in the branches that read it.
const char *const kCommandList =
    "@NAME ACTION, auth TOKEN, cameras, help, lease MS, ping, status, stop, subscribe, version";
const char *const kCameraActions = "press, release, move, exec, tap";

}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid for callers.
const std::vector<std::string> &helpLines() {
    static const std::vector<std::string> lines = {
        "@NAME press ID | release ID | tap ID [MS] | move PAN TILT ZOOM | exec CODE|NAME VALUE",
        "auth TOKEN       the token of --token-file, first of all when there is one",
        "cameras          one line a camera: NAME ADDRESS",
        "help             these lines",
        "lease MS         what this client moves stops MS after its last command (0: no lease)",
        "ping             ok",
        "status           the line, and each camera with what moves and who moves it",
        "stop             every camera stops, whoever moves it",
        "subscribe        frame, taken, stopped, line lost, line back and stopping lines follow",
        "version          the version of ptzhost",
    };
    return lines;
}

std::vector<LineSplitter::Piece> LineSplitter::feed(std::string_view bytes) {
    std::vector<Piece> out;
    for (char c : bytes) {
        const bool carriageReturn = c == '\r';
        // The flag outlives the call, so a "\r" at the end of one read and a "\n" at the start of
        // the next still make a single line end. Only the byte right after the "\r" is skipped:
        // "\r\n\n" ends two lines.
        if (c == '\n' && afterCarriageReturn_) {
            afterCarriageReturn_ = false;
            continue;  // the second half of "\r\n"
        }
        afterCarriageReturn_ = carriageReturn;
        if (c == '\n' || carriageReturn) {
            end(out);
            continue;
        }
        // The bytes of an overlong line are dropped here, after the line-end check above, so that
        // its end is still seen and the next line is read normally.
        if (discarding_) continue;
        line_ += c;
        // Byte 4097 trips this, while a line of exactly 4096 bytes passes. Dropping the text at
        // once keeps line_ within the limit however much a client sends without a line end.
        if (line_.size() > kMaxCommandLine) {
            line_.clear();
            discarding_ = true;
            out.push_back(Piece{true, {}});
        }
    }
    return out;
}

std::vector<LineSplitter::Piece> LineSplitter::finish() {
    std::vector<Piece> out;
    end(out);
    return out;
}

// An overlong line adds nothing here because feed has already reported it. Both fields are reset
// on each line end, so one bad line has no effect on the next.
void LineSplitter::end(std::vector<Piece> &out) {
    if (!discarding_ && !blank(line_)) out.push_back(Piece{false, line_});
    discarding_ = false;
    line_.clear();
}

Request parseRequest(std::string_view line) {
    // The '\r' goes before the length check, so 4096 bytes plus '\r' still fit. Just one is taken
    // off; a second would be refused below as a control character.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxCommandLine)
        throw ProtocolError("line longer than " + std::to_string(kMaxCommandLine) + " bytes");
    for (char c : line) {
        // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and so
        // as control characters where char is signed.
        if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7F)
            throw ProtocolError("control character in the line");
    }
    const std::vector<std::string> words = splitWords(line);
    if (words.empty()) throw ProtocolError("empty line");
    Request request;
    const std::string &command = words[0];
    // A lone "@" fails the size test and falls through to the unknown command reply, so
    // request.camera is not empty for a kAction request. Whether such a camera exists is not
    // checked here.
    if (command.size() > 1 && command[0] == '@') {
        request.kind = RequestKind::kAction;
        request.camera = command.substr(1);
        request.words.assign(words.begin() + 1, words.end());
        if (request.words.empty()) throw ProtocolError("@" + request.camera + ": missing action");
    } else if (command == "cameras") {
        expectCount(words, 1, "cameras");
        request.kind = RequestKind::kCameras;
    } else if (command == "ping") {
        expectCount(words, 1, "ping");
        request.kind = RequestKind::kPing;
    } else if (command == "subscribe") {
        expectCount(words, 1, "subscribe");
        request.kind = RequestKind::kSubscribe;
    } else if (command == "lease") {
        expectCount(words, 2, "lease MS (0 ends the lease)");
        const IntegerText lease = readInteger(words[1], 0, kMaxLeaseMilliseconds, false);
        if (lease.status != IntegerText::kOk)
            throw ProtocolError("lease: '" + words[1] + "' is not a number from 0 to " +
                                std::to_string(kMaxLeaseMilliseconds));
        request.kind = RequestKind::kLease;
        // The cast loses nothing, since readInteger was held to 0 to 3600000.
        request.milliseconds = static_cast<std::int32_t>(lease.value);
    } else if (command == "auth") {
        expectCount(words, 2, "auth TOKEN");
        request.kind = RequestKind::kAuth;
        request.token = words[1];
    } else if (command == "help" || command == "version" || command == "status" || command == "stop") {
        expectCount(words, 1, command.c_str());
        request.kind = command == "help"      ? RequestKind::kHelp
                       : command == "version" ? RequestKind::kVersion
                       : command == "status"  ? RequestKind::kStatus
                                              : RequestKind::kStop;
    } else {
        // The quoted word is cut to 64 characters, because a single word can be as long as the
        // whole line and would otherwise come back in full.
        throw ProtocolError("unknown command '" + command.substr(0, 64) + "' (" + kCommandList + ")");
    }
    return request;
}

Action resolveAction(const CameraConfig &camera, const std::vector<std::string> &words,
                     const std::vector<std::string> &buttons) {
    std::vector<std::string> resolved = words;
    // Only the actions a camera is asked for are named; ptzhost's info and
    // wait have a refusal of their own below.
    if (!resolved.empty()) {
        static const char *const kKnown[] = {"exec", "move", "press", "release", "tap", "info", "wait"};
        if (std::find(std::begin(kKnown), std::end(kKnown), resolved[0]) == std::end(kKnown))
            throw ProtocolError("unknown action '" + resolved[0].substr(0, 64) + "' (" + kCameraActions +
                                ")");
    }
    // Only a word that isNameWord accepts is looked up. With door = 5, "exec preset1 door" becomes
    // "exec preset1 5" and then passes the same parser and range check as a typed number; "7" or
    // "5x" goes to the parser as it stands.
    if (resolved.size() >= 3 && resolved[0] == "exec" &&
        (resolved[1] == "preset1" || resolved[1] == "preset2") && isNameWord(resolved[2])) {
        bool found = false;
        for (const auto &[name, number] : camera.presets) {
            if (name != resolved[2]) continue;
            resolved[2] = std::to_string(number);
            found = true;
        }
        if (!found) {
            std::string known;
            for (const auto &preset : camera.presets) known += (known.empty() ? "" : ", ") + preset.first;
            throw ProtocolError("camera " + camera.name + " has no preset '" + resolved[2] + "'" +
                                (known.empty() ? " (it has none)" : " (" + known + ")"));
        }
    }
    std::vector<Action> actions;
    try {
        actions = parseActions(resolved, buttons, "", camera.presetNumbers, kMaxTapMilliseconds);
    } catch (const UsageError &e) {
        // The parser's own reason is kept word for word, and callers have one exception type to
        // catch for a refusal.
        throw ProtocolError(e.what());
    }
    if (actions.size() != 1)
        throw ProtocolError("one action per command, found " + std::to_string(actions.size()));
    const Action &action = actions.front();
    if (action.kind == ActionKind::kInfo || action.kind == ActionKind::kWait)
        throw ProtocolError(resolved[0] + " is not an action for a camera (" + kCameraActions + ")");
    return action;
}

const char *motionName(Motion motion) {
    switch (motion) {
    case Motion::kPanTiltZoom: return "pan-tilt-zoom";
    case Motion::kLensA: return "lens-a";
    case Motion::kLensB: return "lens-b";
    }
    return "motion";
}

bool sameToken(std::string_view given, std::string_view expected) {
    // Every byte of the longer text is looked at, whatever differs first.
    const std::size_t length = std::max(given.size(), expected.size());
    // The length difference is recorded first because the shorter text is padded with zero bytes
    // below: "abc" and "abc" plus a NUL byte would otherwise compare equal.
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char b = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}

// The action of ptzhost's grammar as the core's intent.
Intent intentOf(const Action &action) {
    Intent intent;
    // Move and exec return at once; press, release and tap break out to share the button
    // assignment after the switch.
    switch (action.kind) {
    case ActionKind::kMove: return driveIntent(action.pan, action.tilt, action.zoom);
    case ActionKind::kExecute:
        intent.kind = IntentKind::kExecute;
        intent.code = action.code;
        intent.value = action.value;
        return intent;
    case ActionKind::kPress: intent.kind = IntentKind::kPress; break;
    case ActionKind::kRelease: intent.kind = IntentKind::kRelease; break;
    case ActionKind::kTap:
        intent.kind = IntentKind::kTap;
        intent.holdFor = std::chrono::milliseconds(action.milliseconds);
        break;
    case ActionKind::kInfo:
    case ActionKind::kWait: throw ProtocolError("not an action for a camera");
    }
    intent.button = action.id;
    return intent;
}

}  // namespace jvc::ptzhost::serve
