#include "control_protocol.h"

#include <sstream>

#include "errors.h"
#include "user_text.h"

namespace jvc::ptzhost::serve {

namespace {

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

void expectCount(const std::vector<std::string> &words, std::size_t count, const char *usage) {
    if (words.size() != count) throw ProtocolError(std::string("usage: ") + usage);
}

}  // namespace

Request parseRequest(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxCommandLine)
        throw ProtocolError("line longer than " + std::to_string(kMaxCommandLine) + " bytes");
    for (char c : line) {
        if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7F)
            throw ProtocolError("control character in the line");
    }
    const std::vector<std::string> words = splitWords(line);
    if (words.empty()) throw ProtocolError("empty line");
    Request request;
    const std::string &command = words[0];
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
        request.milliseconds = static_cast<std::int32_t>(lease.value);
    } else if (command == "auth") {
        expectCount(words, 2, "auth TOKEN");
        request.kind = RequestKind::kAuth;
        request.token = words[1];
    } else {
        throw ProtocolError("unknown command '" + command.substr(0, 64) +
                            "' (@NAME ACTION, cameras, lease MS, ping, subscribe, auth TOKEN)");
    }
    return request;
}

Action resolveAction(const CameraConfig &camera, const std::vector<std::string> &words,
                     const std::vector<std::string> &buttons) {
    std::vector<std::string> resolved = words;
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
        actions = parseActions(resolved, buttons, "", camera.presetNumbers);
    } catch (const UsageError &e) {
        throw ProtocolError(e.what());
    }
    if (actions.size() != 1)
        throw ProtocolError("one action per command, found " + std::to_string(actions.size()));
    const Action &action = actions.front();
    if (action.kind == ActionKind::kInfo || action.kind == ActionKind::kWait)
        throw ProtocolError(resolved[0] + " is not an action for a camera (press, release, move, exec, tap)");
    if (action.kind == ActionKind::kTap && action.milliseconds > kMaxTapMilliseconds)
        throw ProtocolError("tap: at most " + std::to_string(kMaxTapMilliseconds) + " ms");
    return action;
}

bool sameToken(std::string_view given, std::string_view expected) {
    // Every byte of the longer text is looked at, whatever differs first.
    const std::size_t length = std::max(given.size(), expected.size());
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
