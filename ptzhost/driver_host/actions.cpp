/*
 * Turns words from the command line or a script into checked Action values, throwing UsageError at
 * the first mistake. Command-line words go straight to parseActions, which runs a Reader over them
 * until none are left. A script takes two steps: readScriptLine splits the next line that holds
 * words, then parseScriptLine passes them to parseActions and insists on exactly one action.
 * Nothing here calls the driver, so a list with a mistake anywhere yields no actions at all.
 * executeResultWords serves the other end, wording what execute returned.
 */
#include "actions.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <sstream>

#include "errors.h"
#include "camera/frame_catalogue.h"
#include "jvc_tk_c676.h"
#include "user_text.h"

namespace jvc::ptzhost {

namespace {

// The exec commands that have a name, with the codes they stand for: the
// table next to the frame catalogue. The value is passed as written unless
// the entry fixes it.
using jvc::NamedCommand;

// "lens-a, lens-b, ...": the names for messages.
std::string commandNames() {
    std::string names;
    for (const NamedCommand &command : jvc::kNamedCommands)
        names += std::string(names.empty() ? "" : ", ") + command.name;
    return names;
}

// Looks only at an optional sign and the first digit, to decide whether a word is meant as a
// number. "12x" passes and is then refused by integer() as not a number, instead of being mistaken
// for the next action's name; a lone "-" does not pass.
bool looksNumeric(const std::string &word) {
    std::size_t i = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
    return i < word.size() && word[i] >= '0' && word[i] <= '9';
}

// Walks the words, one action at a time.
class Reader {
public:
    // Keeps references to everything but longestTap, so the arguments must outlive the Reader.
    Reader(const std::vector<std::string> &words, const std::vector<std::string> &buttons,
           const std::string &where, const PresetNumbers &presets, std::int32_t longestTap)
        : words_(words), buttons_(buttons), where_(where), presets_(presets), longestTap_(longestTap) {}

    bool done() const { return next_ >= words_.size(); }

    Action read() {
        // Marks the action's first word, which take() uses to lead its messages and the end of
        // read() uses to rebuild the text.
        start_ = next_;
        const std::string name = take("an action");
        Action action;
        if (name == "info") {
            action.kind = ActionKind::kInfo;
        } else if (name == "move") {
            action.kind = ActionKind::kMove;
            // The order of these calls is the order of the words: each one consumes the next word.
            action.pan = number(name, "PAN");
            action.tilt = number(name, "TILT");
            action.zoom = number(name, "ZOOM");
        } else if (name == "exec") {
            action.kind = ActionKind::kExecute;
            readExecute(action);
        } else if (name == "press" || name == "release") {
            action.kind = name == "press" ? ActionKind::kPress : ActionKind::kRelease;
            action.id = button(name);
        } else if (name == "tap") {
            action.kind = ActionKind::kTap;
            action.id = button(name);
            action.milliseconds = kDefaultTapMilliseconds;
            // The duration is optional, so the next word is peeked at before it is taken. "tap
            // EAST 500" holds for 500 ms, while "tap EAST wait 100" keeps the default 200 and
            // leaves "wait" for the next read().
            if (!done() && looksNumeric(words_[next_])) action.milliseconds = duration(name, longestTap_);
        } else if (name == "wait") {
            action.kind = ActionKind::kWait;
            action.milliseconds = duration(name, kMaxWaitMilliseconds);
        } else {
            fail("unknown action " + inQuotes(name) + " (info, move, exec, press, release, tap, wait)");
        }
        // Joins the consumed words with single spaces, so the spacing of the input is not kept.
        for (std::size_t i = start_; i < next_; ++i) action.text += (i == start_ ? "" : " ") + words_[i];
        return action;
    }

private:
    [[noreturn]] void fail(const std::string &message) const {
        throw UsageError(where_.empty() ? message : where_ + ": " + message);
    }

    std::string take(const std::string &what) {
        if (done()) {
            // Equal indexes mean that not even the action's name was there. Otherwise the name
            // leads the message: "move 10" gives "move: missing TILT".
            if (start_ == next_) fail("missing " + what);
            fail(escaped(words_[start_]) + ": missing " + what);
        }
        return words_[next_++];
    }

    // Takes the next word and reads it as a signed number, both bounds included. Callers pass
    // bounds that fit 32 bits, so their narrowing casts lose nothing.
    std::int64_t integer(const std::string &action, const std::string &what, std::int64_t low,
                         std::int64_t high) {
        const std::string word = take(what);
        const IntegerText read = readInteger(word, low, high, true);
        if (read.status == IntegerText::kNotANumber)
            fail(action + ": " + what + " " + inQuotes(word) + " is not a number");
        if (read.status == IntegerText::kOutOfRange)
            fail(action + ": " + what + " " + inQuotes(word) + " is out of range (" + std::to_string(low) +
                 " to " + std::to_string(high) + ")");
        return read.value;
    }

    std::int32_t number(const std::string &action, const std::string &what) {
        return static_cast<std::int32_t>(integer(action, what, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
    }

    std::int32_t duration(const std::string &action, std::int32_t longest) {
        return static_cast<std::int32_t>(integer(action, "MS", 0, longest));
    }

    // The match is exact, upper and lower case included. With an empty button list every press,
    // release and tap is refused.
    std::string button(const std::string &action) {
        const std::string id = take("button ID");
        if (std::find(buttons_.begin(), buttons_.end(), id) != buttons_.end()) return id;
        std::string known;
        for (const std::string &b : buttons_) known += (known.empty() ? "" : ", ") + b;
        fail(action + ": no button " + inQuotes(id) + " on the panel" +
             (known.empty() ? " (the driver announces none)" : " (" + known + ")"));
    }

    // A numeric first word needs a VALUE after it; a name takes what its table entry asks for.
    // Where no branch below reads a value, it stays 0.
    void readExecute(Action &action) {
        if (!done() && looksNumeric(words_[next_])) {
            action.code = number("exec", "CODE");
            action.value = number("exec", "VALUE");
            return;
        }
        const std::string name = take("CODE or command name");
        for (const NamedCommand &command : jvc::kNamedCommands) {
            if (name != command.name) continue;
            action.code = command.code;
            const bool preset = command.code == MORLDLL_CMD_PRESET_1 || command.code == MORLDLL_CMD_PRESET_2;
            // Tested before the entry's argument kind so that the announced range applies: with 1
            // to 99, "exec preset1 120" is refused here. Without a range the entry's own kind
            // decides.
            if (preset && presets_) {
                // Known before the first frame: a number the driver would
                // refuse stops the run before anything moves.
                action.value = static_cast<std::int32_t>(
                    integer("exec " + name, "N", presets_->first, presets_->second));
            } else if (command.argument == NamedCommand::kNumber) {
                action.value = number("exec " + name, "VALUE");
            } else if (command.argument == NamedCommand::kOnOff) {
                const std::string state = take("on or off");
                if (state != "on" && state != "off")
                    fail("exec " + name + ": expected on or off, not " + inQuotes(state));
                // The state selects the code, not the value: "on" sends codeOn, "off" sends code.
                action.code = state == "on" ? command.codeOn : command.code;
            }
            return;
        }
        fail("exec: unknown command " + inQuotes(name) + " (a number, or " + commandNames() + ")");
    }

    const std::vector<std::string> &words_;
    const std::vector<std::string> &buttons_;
    const std::string &where_;
    const PresetNumbers &presets_;
    std::int32_t longestTap_;
    std::size_t next_ = 0;
    std::size_t start_ = 0;
};

}  // namespace

std::vector<Action> parseActions(const std::vector<std::string> &words,
                                 const std::vector<std::string> &buttons, const std::string &where,
                                 const PresetNumbers &presets, std::int32_t longestTap) {
    Reader reader(words, buttons, where, presets, longestTap);
    std::vector<Action> actions;
    while (!reader.done()) actions.push_back(reader.read());
    return actions;
}

// lineNumber is the caller's running count and must be carried from call to call. Blank and
// comment-only lines are counted but skipped, so messages give the line's true place in the
// script.
bool readScriptLine(std::istream &input, int &lineNumber, ScriptLine &line, const std::string &name) {
    // Byte by byte from the buffer, so that a line without end (a script of
    // /dev/zero) is refused after kMaxInputText bytes instead of filling
    // memory.
    std::streambuf &bytes = *input.rdbuf();
    using Traits = std::streambuf::traits_type;
    std::string text;
    for (;;) {
        text.clear();
        Traits::int_type c = bytes.sbumpc();
        // Only an end before the line's first byte ends the script; a last line without a newline
        // is still returned. Reading from the buffer bypasses the stream's state, so eofbit is set
        // by hand.
        if (Traits::eq_int_type(c, Traits::eof())) {
            input.setstate(std::ios::eofbit);
            return false;
        }
        ++lineNumber;
        for (; !Traits::eq_int_type(c, Traits::eof()) && Traits::to_char_type(c) != '\n';
             c = bytes.sbumpc()) {
            // Tested before the byte is added: 4096 bytes pass and the next one throws. The
            // newline does not count, but a comment does.
            if (text.size() == kMaxInputText)
                throw UsageError(escaped(name) + ":" + std::to_string(lineNumber) + ": line longer than " +
                                 std::to_string(kMaxInputText) + " bytes");
            text += Traits::to_char_type(c);
        }
        // A '#' starts a comment even inside a word: "move 1 2 3#slow" reads as "move 1 2 3".
        const std::size_t comment = text.find('#');
        if (comment != std::string::npos) text.erase(comment);
        // Splitting on whitespace also drops the carriage return of a CRLF line.
        std::istringstream split(text);
        std::vector<std::string> words;
        for (std::string word; split >> word;) words.push_back(word);
        if (words.empty()) continue;
        line.number = lineNumber;
        line.words = std::move(words);
        return true;
    }
}

Action parseScriptLine(const ScriptLine &line, const std::vector<std::string> &buttons,
                       const std::string &name, const PresetNumbers &presets) {
    const std::string where = escaped(name) + ":" + std::to_string(line.number);
    std::vector<Action> actions = parseActions(line.words, buttons, where, presets);
    // The whole line is parsed first, so a mistake in a second action is reported before the count
    // is. "press EAST wait 100" ends here with "found 2".
    if (actions.size() != 1)
        throw UsageError(where + ": one action per line, found " + std::to_string(actions.size()));
    return actions.front();
}

std::string executeResultWords(std::int32_t result) {
    switch (result) {
    case MORLDLL_OK: return "0, accepted";
    case MORLDLL_ERR_BAD_COMMAND: return std::to_string(result) + ", unrecognised command";
    case MORLDLL_ERR_PRESET_RANGE: return std::to_string(result) + ", preset out of range";
    // An unlisted result is worded with its number and does not throw.
    default: return std::to_string(result) + ", a result the interface does not define";
    }
}

}  // namespace jvc::ptzhost
