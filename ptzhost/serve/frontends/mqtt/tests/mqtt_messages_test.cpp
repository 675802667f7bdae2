/*
 * Fixes how a topic and payload are read and how the box's own documents are written, mostly
 * through tables. readMessage is run with one prefix and two cameras over three tables, for
 * messages that act, that are refused with an error and that are handled without either. Intents
 * are compared as words made by describe(), which keeps a row readable. The remaining tests cover
 * topics, prefixes, states and replies, and the RecentIds tests run as sequences of calls because
 * seen() changes the memory it asks.
 */
#include "mqtt_messages.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace jvc::ptzhost::serve::mqtt {
namespace {

const char *const kPrefix = "ptz/site1";

// The lobby has named presets and hall has none, so that both forms of the "is not a preset of"
// error can be reached. The rows refer to the cameras by position: 0 is the lobby, 1 the hall.
std::vector<CameraConfig> twoCameras() {
    CameraConfig lobby;
    lobby.name = "lobby";
    lobby.address = 3;
    lobby.presets = {{"door", 5}, {"desk", 12}};
    CameraConfig hall;
    hall.name = "hall";
    hall.address = 4;
    return {lobby, hall};
}

// An intent in words, written by the test, so that a row states what the
// payload must become.
std::string describe(const Intent &intent) {
    // A hold time of zero is left out, so a row that expects no "for" also checks that none was
    // set.
    const std::string hold = intent.holdFor.count() ? " for " + std::to_string(intent.holdFor.count()) : "";
    switch (intent.kind) {
    case IntentKind::kDrive:
        return "drive " + std::to_string(intent.pan) + " " + std::to_string(intent.tilt) + " " +
               std::to_string(intent.zoom) + hold;
    case IntentKind::kLens:
        return std::string("lens ") + (intent.lens == Lens::kA ? "A " : "B ") + std::to_string(intent.value) +
               hold;
    case IntentKind::kStop: return "stop";
    case IntentKind::kPresetRecall: return "recall " + std::to_string(intent.preset);
    case IntentKind::kPresetStore: return "store " + std::to_string(intent.preset);
    case IntentKind::kSwitch:
        return std::string("switch ") + (intent.which == Switch::kA ? "A " : "B ") +
               (intent.on ? "on" : "off");
    case IntentKind::kExecute: return "exec";
    case IntentKind::kPress: return "press " + intent.button + hold;
    case IntentKind::kRelease: return "release " + intent.button;
    // The MQTT op "press" is expected to arrive as a tap with a hold time, not as kPress; compare
    // the press rows below.
    case IntentKind::kTap: return "tap " + intent.button + hold;
    }
    // Reached only by a kind without a case above. No row expects "?", so such an intent fails its
    // test.
    return "?";
}

// ---- messages that act ------------------------------------------------------

struct ActRow {
    // Also becomes the end of the test's name, so it has to be unique within its table and consist
    // of letters, digits and underscores.
    const char *name;
    const char *topic;
    const char *payload;
    // Index into twoCameras().
    std::size_t camera;
    // What describe() must make of the intent, for example "drive 2000 -1250 400 for 800".
    const char *intent;
    // Empty when the payload names no client.
    const char *client;
    // "drive" for messages on a drive topic, whose payload carries no op, otherwise the op of the
    // command.
    const char *op;
    const char *id;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the row's namespace.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const ActRow &row, std::ostream *out) { *out << row.name; }

class ActingMessages : public ::testing::TestWithParam<ActRow> {};

TEST_P(ActingMessages, BecomeTheirIntent) {
    const ActRow &row = GetParam();
    const Inbound inbound = readMessage(kPrefix, twoCameras(), row.topic, row.payload, false);
    // Stops here on a wrong kind, as the other fields would then say little, and prints the error
    // that readMessage gave instead.
    ASSERT_EQ(inbound.kind, InboundKind::kAct) << inbound.error;
    EXPECT_EQ(inbound.camera, row.camera);
    EXPECT_EQ(describe(inbound.intent), row.intent);
    EXPECT_EQ(inbound.client, row.client);
    EXPECT_EQ(inbound.op, row.op);
    EXPECT_EQ(inbound.id, row.id);
}

// The rows settle the defaults and limits: ttl_ms is 500 when left out and may be 1 to 10000, and
// missing axes are 0. Demands are not clamped here, so both int32 extremes pass through unchanged.
// A drive of all zeros stays a drive with a hold time and does not turn into a stop. Presets run
// from 1 to 99 and may be given by name, so "desk" becomes 12 for the lobby. The switch letter may
// be in lower case.
const ActRow kActRows[] = {
    {"full_drive", "ptz/site1/lobby/drive",
     R"j({"pan":2000,"tilt":-1250,"zoom":400,"ttl_ms":800,"client":"desk-1"})j", 0,
     "drive 2000 -1250 400 for 800", "desk-1", "drive", ""},
    {"ttl_defaults_to_500", "ptz/site1/hall/drive", R"j({"pan":-8000,"client":"desk-1"})j", 1,
     "drive -8000 0 0 for 500", "desk-1", "drive", ""},
    {"axes_default_to_0", "ptz/site1/lobby/drive", R"j({"tilt":5000})j", 0, "drive 0 5000 0 for 500", "",
     "drive", ""},
    {"all_zero_is_a_stop_drive", "ptz/site1/lobby/drive", R"j({"pan":0,"tilt":0,"zoom":0,"client":"c"})j", 0,
     "drive 0 0 0 for 500", "c", "drive", ""},
    {"ttl_at_its_limits_low", "ptz/site1/lobby/drive", R"j({"pan":1,"ttl_ms":1})j", 0, "drive 1 0 0 for 1",
     "", "drive", ""},
    {"ttl_at_its_limits_high", "ptz/site1/lobby/drive", R"j({"pan":1,"ttl_ms":10000})j", 0,
     "drive 1 0 0 for 10000", "", "drive", ""},
    {"demands_at_int32_limits", "ptz/site1/lobby/drive", R"j({"pan":-2147483648,"tilt":2147483647})j", 0,
     "drive -2147483648 2147483647 0 for 500", "", "drive", ""},
    {"whitespace_and_key_order", "ptz/site1/lobby/drive", " {\n \"client\" : \"a.b:c_d\", \"zoom\":-800 }\n",
     0, "drive 0 0 -800 for 500", "a.b:c_d", "drive", ""},
    {"recall_by_number", "ptz/site1/lobby/cmd", R"j({"op":"preset.recall","preset":7,"id":"r1"})j", 0,
     "recall 7", "", "preset.recall", "r1"},
    {"recall_by_name", "ptz/site1/lobby/cmd",
     R"j({"op":"preset.recall","preset":"desk","id":"r2","client":"cr"})j", 0, "recall 12", "cr",
     "preset.recall", "r2"},
    {"store_at_99", "ptz/site1/hall/cmd", R"j({"op":"preset.store","preset":99})j", 1, "store 99", "",
     "preset.store", ""},
    {"store_at_1", "ptz/site1/hall/cmd", R"j({"op":"preset.store","preset":1,"id":"s"})j", 1, "store 1", "",
     "preset.store", "s"},
    {"switch_a_on", "ptz/site1/lobby/cmd", R"j({"op":"switch","switch":"A","on":true})j", 0, "switch A on",
     "", "switch", ""},
    {"switch_b_off_lower_case", "ptz/site1/lobby/cmd",
     R"j({"op":"switch","switch":"b","on":false,"id":"x"})j", 0, "switch B off", "", "switch", "x"},
    {"lens_a_with_ttl", "ptz/site1/lobby/cmd",
     R"j({"op":"lens","lens":"A","value":-1200,"ttl_ms":2000,"client":"k"})j", 0, "lens A -1200 for 2000",
     "k", "lens", ""},
    {"lens_b_default_ttl", "ptz/site1/lobby/cmd", R"j({"op":"lens","lens":"B","value":5})j", 0,
     "lens B 5 for 500", "", "lens", ""},
    {"lens_stop", "ptz/site1/lobby/cmd", R"j({"op":"lens","lens":"B","value":0})j", 0, "lens B 0 for 500", "",
     "lens", ""},
    {"stop", "ptz/site1/hall/cmd", R"j({"op":"stop","id":"panic","client":"cr"})j", 1, "stop", "cr", "stop",
     "panic"},
    {"press_with_ttl", "ptz/site1/lobby/cmd", R"j({"op":"press","button":"NORTH","ttl_ms":300})j", 0,
     "tap NORTH for 300", "", "press", ""},
    {"press_default_ttl", "ptz/site1/lobby/cmd", R"j({"op":"press","button":"OPEN_MENU"})j", 0,
     "tap OPEN_MENU for 500", "", "press", ""},
    {"release", "ptz/site1/lobby/cmd", R"j({"op":"release","button":"NORTH","id":"u1"})j", 0, "release NORTH",
     "", "release", "u1"},
};

// The generator appends the row's name, giving Table/ActingMessages.BecomeTheirIntent/full_drive,
// so that one row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Table, ActingMessages, ::testing::ValuesIn(kActRows),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- messages refused with an error reply ----------------------------------------

struct ErrorRow {
    const char *name;
    const char *topic;
    // A std::string, unlike in the other tables, because two rows build theirs at run time: 4097
    // spaces and an id of 129 letters.
    std::string payload;
    // Compared in full, so the wording that controllers receive is part of what is tested.
    const char *error;
    const char *op;  // what the reply names
    // Empty when the payload has no usable id; otherwise kept even for a refused message, so that
    // its sender can match the reply.
    const char *id;
};

void PrintTo(const ErrorRow &row, std::ostream *out) { *out << row.name; }

class RefusedMessages : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(RefusedMessages, GetAnErrorReplyAndNoIntent) {
    const ErrorRow &row = GetParam();
    const Inbound inbound = readMessage(kPrefix, twoCameras(), row.topic, row.payload, false);
    EXPECT_EQ(inbound.kind, InboundKind::kError);
    EXPECT_EQ(inbound.error, row.error);
    // An op that is missing, not a string or unknown is left empty rather than echoed. On a drive
    // topic it is "drive" even when the payload cannot be read.
    EXPECT_EQ(inbound.op, row.op);
    EXPECT_EQ(inbound.id, row.id);
}

// Byte positions count from 1: {"pan":100 is 10 bytes long and fails at byte 11, where the brace
// should be. An unknown camera is reported ahead of bad JSON, yet the op and id are still taken
// from a readable payload, as with "g1". The number 99999999999999999999 does not fit 64 bits and
// is read as floating point, so the error says it is not an integer instead of out of range. Op
// names are case sensitive, and an unknown key is refused instead of skipped, which catches a
// misspelt "Pan".
const ErrorRow kErrorRows[] = {
    // malformed
    {"not_json", "ptz/site1/lobby/drive", "pan=100", "the payload is not JSON (at byte 1)", "drive", ""},
    {"truncated_json", "ptz/site1/lobby/drive", R"j({"pan":100)j", "the payload is not JSON (at byte 11)",
     "drive", ""},
    {"empty_payload", "ptz/site1/lobby/drive", "", "the payload is not JSON (at byte 1)", "drive", ""},
    {"array_payload", "ptz/site1/lobby/drive", "[1,2,3]", "the payload is not a JSON object", "drive", ""},
    {"number_payload", "ptz/site1/lobby/cmd", "42", "the payload is not a JSON object", "", ""},
    {"too_long", "ptz/site1/lobby/drive", std::string(4097, ' '),
     "the payload is 4097 bytes long, more than 4096", "drive", ""},
    {"unknown_drive_key", "ptz/site1/lobby/drive", R"j({"Pan":100})j",
     "unknown key 'Pan' in a drive (pan, tilt, zoom, ttl_ms, client)", "drive", ""},
    {"pan_as_text", "ptz/site1/lobby/drive", R"j({"pan":"100"})j", "pan: \"100\" is not an integer", "drive",
     ""},
    {"pan_fraction", "ptz/site1/lobby/drive", R"j({"pan":1.5})j", "pan: 1.5 is not an integer", "drive", ""},
    {"pan_boolean", "ptz/site1/lobby/drive", R"j({"pan":true})j", "pan: true is not an integer", "drive", ""},
    {"pan_null", "ptz/site1/lobby/drive", R"j({"pan":null})j", "pan: null is not an integer", "drive", ""},
    {"client_with_slash", "ptz/site1/lobby/drive", R"j({"pan":1,"client":"a/b"})j",
     "client: \"a/b\" is not a controller id (1 to 64 letters, digits, '-', '_', '.', ':')", "drive", ""},
    {"client_wildcard", "ptz/site1/lobby/drive", R"j({"pan":1,"client":"+"})j",
     "client: \"+\" is not a controller id (1 to 64 letters, digits, '-', '_', '.', ':')", "drive", ""},
    {"client_empty", "ptz/site1/lobby/drive", R"j({"pan":1,"client":""})j",
     "client: \"\" is not a controller id (1 to 64 letters, digits, '-', '_', '.', ':')", "drive", ""},
    {"cmd_without_op", "ptz/site1/lobby/cmd", R"j({"id":"a"})j", "\"op\" is missing", "", ""},
    {"op_not_text", "ptz/site1/lobby/cmd", R"j({"op":3})j", "op: 3 is not a string", "", ""},
    {"recall_without_preset", "ptz/site1/lobby/cmd", R"j({"op":"preset.recall","id":"q"})j",
     "\"preset\" is missing", "preset.recall", "q"},
    {"switch_without_on", "ptz/site1/lobby/cmd", R"j({"op":"switch","switch":"A"})j", "\"on\" is missing",
     "switch", ""},
    {"switch_on_as_text", "ptz/site1/lobby/cmd", R"j({"op":"switch","switch":"A","on":"on"})j",
     "on: \"on\" is not true or false", "switch", ""},
    {"switch_c", "ptz/site1/lobby/cmd", R"j({"op":"switch","switch":"C","on":true})j",
     "switch: 'C' is neither \"A\" nor \"B\"", "switch", ""},
    {"lens_without_value", "ptz/site1/lobby/cmd", R"j({"op":"lens","lens":"A"})j", "\"value\" is missing",
     "lens", ""},
    {"press_without_button", "ptz/site1/lobby/cmd", R"j({"op":"press","id":"p"})j", "\"button\" is missing",
     "press", "p"},
    {"release_with_ttl", "ptz/site1/lobby/cmd", R"j({"op":"release","button":"NORTH","ttl_ms":5})j",
     "unknown key 'ttl_ms' in release (op, id, client, button)", "release", ""},
    {"stop_with_extra_key", "ptz/site1/lobby/cmd", R"j({"op":"stop","all":true})j",
     "unknown key 'all' in stop (op, id, client)", "stop", ""},
    {"id_not_text", "ptz/site1/lobby/cmd", R"j({"op":"stop","id":7})j", "id: 7 is not a string", "stop", ""},
    {"id_too_long", "ptz/site1/lobby/cmd", R"j({"op":"stop","id":")j" + std::string(129, 'x') + "\"}",
     "id: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx... must be 1 to 128 bytes long", "stop", ""},
    // out of range
    {"ttl_zero", "ptz/site1/lobby/drive", R"j({"pan":1,"ttl_ms":0})j",
     "ttl_ms: 0 is out of range (1 to 10000)", "drive", ""},
    {"ttl_over_ten_seconds", "ptz/site1/lobby/drive", R"j({"pan":1,"ttl_ms":10001})j",
     "ttl_ms: 10001 is out of range (1 to 10000)", "drive", ""},
    {"ttl_negative", "ptz/site1/lobby/drive", R"j({"pan":1,"ttl_ms":-5})j",
     "ttl_ms: -5 is out of range (1 to 10000)", "drive", ""},
    {"pan_over_int32", "ptz/site1/lobby/drive", R"j({"pan":2147483648})j",
     "pan: 2147483648 is out of range (-2147483648 to 2147483647)", "drive", ""},
    {"tilt_under_int32", "ptz/site1/lobby/drive", R"j({"tilt":-2147483649})j",
     "tilt: -2147483649 is out of range (-2147483648 to 2147483647)", "drive", ""},
    {"zoom_over_uint64", "ptz/site1/lobby/drive", R"j({"zoom":99999999999999999999})j",
     "zoom: 1e+20 is not an integer", "drive", ""},
    {"preset_zero", "ptz/site1/lobby/cmd", R"j({"op":"preset.recall","preset":0,"id":"r"})j",
     "preset: 0 is out of range (1 to 99)", "preset.recall", "r"},
    {"preset_100", "ptz/site1/lobby/cmd", R"j({"op":"preset.store","preset":100})j",
     "preset: 100 is out of range (1 to 99)", "preset.store", ""},
    {"preset_unknown_name", "ptz/site1/lobby/cmd", R"j({"op":"preset.recall","preset":"doors"})j",
     "preset: 'doors' is not a preset of lobby (door, desk)", "preset.recall", ""},
    {"preset_name_on_camera_without_names", "ptz/site1/hall/cmd",
     R"j({"op":"preset.recall","preset":"door"})j",
     "preset: 'door' is not a preset of hall (it has no named presets)", "preset.recall", ""},
    {"lens_ttl_over", "ptz/site1/lobby/cmd", R"j({"op":"lens","lens":"A","value":1,"ttl_ms":60000})j",
     "ttl_ms: 60000 is out of range (1 to 10000)", "lens", ""},
    // unknown camera or op
    {"unknown_camera_drive", "ptz/site1/garage/drive", R"j({"pan":100})j", "no camera 'garage' (lobby, hall)",
     "drive", ""},
    {"unknown_camera_cmd_keeps_id", "ptz/site1/garage/cmd", R"j({"op":"stop","id":"g1"})j",
     "no camera 'garage' (lobby, hall)", "stop", "g1"},
    {"unknown_camera_not_json", "ptz/site1/garage/cmd", "{", "no camera 'garage' (lobby, hall)", "", ""},
    {"unknown_op", "ptz/site1/lobby/cmd", R"j({"op":"preset.delete","id":"d1"})j",
     "unknown op 'preset.delete' (preset.recall, preset.store, switch, lens, stop, press, release)", "",
     "d1"},
    {"op_in_other_case", "ptz/site1/lobby/cmd", R"j({"op":"STOP"})j",
     "unknown op 'STOP' (preset.recall, preset.store, switch, lens, stop, press, release)", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, RefusedMessages, ::testing::ValuesIn(kErrorRows),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- messages that are not acted on at all ---------------------------------------

struct QuietRow {
    const char *name;
    const char *topic;
    const char *payload;
    // Whether the broker delivered a stored message rather than a fresh one.
    bool retained;
    InboundKind kind;
    // The controller level of a ctl topic, filled in even when that id is unfit; empty for the
    // other topics.
    const char *client;
    // The text meant for the log; empty when the message is passed over in silence.
    const char *note;
};

void PrintTo(const QuietRow &row, std::ostream *out) { *out << row.name; }

class OtherMessages : public ::testing::TestWithParam<QuietRow> {};

TEST_P(OtherMessages, AreReadAsTheyShould) {
    const QuietRow &row = GetParam();
    const Inbound inbound = readMessage(kPrefix, twoCameras(), row.topic, row.payload, row.retained);
    EXPECT_EQ(inbound.kind, row.kind);
    EXPECT_EQ(inbound.client, row.client);
    EXPECT_EQ(inbound.note, row.note);
    // None of these may carry an error, because an error stands for a reply to the sender.
    EXPECT_EQ(inbound.error, "");
}

// Retained drives and commands are ignored with a note, but a retained "offline" counts in full:
// acting late on a motion is harmful, learning late that a controller has gone is not. The prefix
// is matched by whole levels, so "ptz/site10" is not under "ptz/site1". The box's own state and
// status topics, deeper topics and an empty camera level are dropped without a note.
const QuietRow kQuietRows[] = {
    {"retained_drive", "ptz/site1/lobby/drive", R"j({"pan":100})j", true, InboundKind::kIgnore, "",
     "retained drive on ptz/site1/lobby/drive ignored: it would replay on every reconnect; publish without "
     "the "
     "retain flag"},
    {"retained_command", "ptz/site1/lobby/cmd", R"j({"op":"preset.recall","preset":1})j", true,
     InboundKind::kIgnore, "",
     "retained command on ptz/site1/lobby/cmd ignored: it would replay on every reconnect; publish without "
     "the "
     "retain flag"},
    {"controller_offline", "ptz/site1/ctl/desk-1/status", "offline", false, InboundKind::kControllerOffline,
     "desk-1", ""},
    {"controller_offline_retained", "ptz/site1/ctl/desk-1/status", "offline", true,
     InboundKind::kControllerOffline, "desk-1", ""},
    {"controller_online", "ptz/site1/ctl/desk-1/status", "online", false, InboundKind::kControllerOnline,
     "desk-1", ""},
    {"controller_says_something_else", "ptz/site1/ctl/desk-1/status", "gone", false, InboundKind::kIgnore,
     "desk-1", "ptz/site1/ctl/desk-1/status: 'gone' is neither online nor offline; ignored"},
    {"controller_id_unfit", "ptz/site1/ctl/desk 1/status", "offline", false, InboundKind::kIgnore, "desk 1",
     "ptz/site1/ctl/desk 1/status: not a controller id; ignored"},
    {"other_prefix", "ptz/site2/lobby/drive", R"j({"pan":100})j", false, InboundKind::kIgnore, "", ""},
    {"own_state", "ptz/site1/lobby/state", "{}", false, InboundKind::kIgnore, "", ""},
    {"own_status", "ptz/site1/status", "online", false, InboundKind::kIgnore, "", ""},
    {"too_deep", "ptz/site1/lobby/drive/x", R"j({"pan":100})j", false, InboundKind::kIgnore, "", ""},
    {"empty_camera_level", "ptz/site1//drive", R"j({"pan":100})j", false, InboundKind::kIgnore, "", ""},
    {"prefix_is_only_a_start", "ptz/site10/lobby/drive", R"j({"pan":100})j", false, InboundKind::kIgnore, "",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Table, OtherMessages, ::testing::ValuesIn(kQuietRows),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- topics ------------------------------------------------------------------

TEST(Topics, AreBuiltUnderThePrefix) {
    EXPECT_EQ(statusTopic("ptz/box"), "ptz/box/status");
    EXPECT_EQ(stateTopic("ptz/box", "lobby"), "ptz/box/lobby/state");
    EXPECT_EQ(replyTopic("ptz/box", "lobby"), "ptz/box/lobby/reply");
    EXPECT_EQ(driveTopic("ptz/box", "lobby"), "ptz/box/lobby/drive");
    EXPECT_EQ(commandTopic("ptz/box", "lobby"), "ptz/box/lobby/cmd");
    EXPECT_EQ(controllerStatusTopic("ptz/box", "desk-1"), "ptz/box/ctl/desk-1/status");
    // A '+' matches exactly one level. These three filters therefore cover what controllers send,
    // while the box's own status, state and reply topics do not match and are not delivered back
    // to it.
    EXPECT_EQ(subscriptions("ptz/box"),
              (std::vector<std::string>{"ptz/box/+/drive", "ptz/box/+/cmd", "ptz/box/ctl/+/status"}));
}

struct PrefixRow {
    const char *prefix;
    // Empty for a usable prefix; otherwise the end of a sentence, which mqttSettings puts after
    // the quoted prefix.
    const char *problem;
};

// The quotes keep the row with the empty prefix visible.
void PrintTo(const PrefixRow &row, std::ostream *out) { *out << '\'' << row.prefix << '\''; }

class Prefixes : public ::testing::TestWithParam<PrefixRow> {};

TEST_P(Prefixes, AreCheckedAsTopicLevels) { EXPECT_EQ(prefixProblem(GetParam().prefix), GetParam().problem); }

// A prefix may have one level or several. Wildcards are refused because MQTT forbids them in a
// topic that is published to, and empty levels because a slash at either end or a doubled one
// makes a different topic from the one meant.
const PrefixRow kPrefixRows[] = {
    {"ptz/box", ""},
    {"campus/north/gate.3", ""},
    {"single", ""},
    {"", "is empty"},
    {"ptz/+", "holds a wildcard ('+' or '#')"},
    {"ptz/#", "holds a wildcard ('+' or '#')"},
    {"/ptz", "has an empty level (a '/' at the start, at the end or twice)"},
    {"ptz/", "has an empty level (a '/' at the start, at the end or twice)"},
    {"ptz//box", "has an empty level (a '/' at the start, at the end or twice)"},
    {"$SYS/ptz", "starts with '$', which the broker keeps for itself"},
};

// Has no name generator, unlike the message tables: prefixes hold characters such as '/' that a
// test name may not, so these tests are numbered.
INSTANTIATE_TEST_SUITE_P(Table, Prefixes, ::testing::ValuesIn(kPrefixRows));

// ---- what the box publishes ------------------------------------------------------

TEST(StateDocument, AtRestOnAnUpLine) {
    // A state left at its defaults is an up line with nothing moving; a preset that was never
    // recalled is written as null rather than left out.
    CameraState state;
    EXPECT_EQ(renderState(state), R"j({"line":"up","moving":[],"owner":{},"last_preset":null})j");
}

TEST(StateDocument, NamesTheOwnersOfWhatMoves) {
    CameraState state;
    state.lineUp = false;
    // The first member says that the motion is under way, the second who owns it. The three
    // motions here show the three ways an owner is written.
    state.panTiltZoom = {true, std::string("desk-1")};
    // An owner that is present but empty becomes "mqtt": the motion is held through MQTT, by a
    // controller without a name.
    state.lensA = {true, std::string()};
    // No owner name at all becomes "other", though the motion is still listed as moving.
    state.lensB = {true, std::nullopt};
    state.lastPreset = 12;
    EXPECT_EQ(renderState(state),
              R"j({"line":"lost","moving":["pan_tilt_zoom","lens_a","lens_b"],)j"
              R"j("owner":{"pan_tilt_zoom":"desk-1","lens_a":"mqtt","lens_b":"other"},"last_preset":12})j");
}

struct ReplyRow {
    // Its members are, in order, the camera, the op, the id, whether it worked and the error.
    Reply reply;
    const char *json;
};

// Shows the expected document, as these rows have no name.
void PrintTo(const ReplyRow &row, std::ostream *out) { *out << row.json; }

class Replies : public ::testing::TestWithParam<ReplyRow> {};

TEST_P(Replies, AreRendered) { EXPECT_EQ(renderReply(GetParam().reply), GetParam().json); }

// An empty op or id is left out of the document, and "error" appears only in a failed reply. A
// quote and a newline inside an id come out escaped, which the raw string shows as they stand in
// the JSON. In the last row the byte FF, which is not valid UTF-8, is replaced by U+FFFD, written
// here as its three bytes EF BF BD.
const ReplyRow kReplyRows[] = {
    {{"lobby", "preset.recall", "r1", true, ""},
     R"j({"camera":"lobby","op":"preset.recall","id":"r1","ok":true})j"},
    {{"lobby", "drive", "", false, "ttl_ms: 0 is out of range (1 to 10000)"},
     R"j({"camera":"lobby","op":"drive","ok":false,"error":"ttl_ms: 0 is out of range (1 to 10000)"})j"},
    {{"garage", "", "", false, "no camera 'garage' (lobby, hall)"},
     R"j({"camera":"garage","ok":false,"error":"no camera 'garage' (lobby, hall)"})j"},
    {{"lobby", "stop", "q\"1\n", true, ""}, R"j({"camera":"lobby","op":"stop","id":"q\"1\n","ok":true})j"},
    // bytes that are not UTF-8 (an id from a careless controller) do not
    // break the document
    {{"lobby", "stop", "\xff", true, ""},
     "{\"camera\":\"lobby\",\"op\":\"stop\",\"id\":\"\xEF\xBF\xBD\",\"ok\":true}"},
};

INSTANTIATE_TEST_SUITE_P(Table, Replies, ::testing::ValuesIn(kReplyRows));

// ---- ids acted on once ---------------------------------------------------------------

TEST(RecentIds, ASecondDeliveryIsSeenAndGetsTheFirstReply) {
    RecentIds ids(8);
    const std::string key = RecentIds::key("lobby", "desk-1", "r1");
    // seen() both asks and remembers: the first call answers false and stores the key, so the same
    // question further down answers true.
    EXPECT_FALSE(ids.seen(key));
    // An empty reply for a known key means that the command was taken but has no answer yet. The
    // bridge meets this case when a duplicate arrives before the line has taken the first.
    EXPECT_EQ(ids.reply(key), "");
    ids.setReply(key, "{\"ok\":true}");
    EXPECT_TRUE(ids.seen(key));
    EXPECT_EQ(ids.reply(key), "{\"ok\":true}");
}

TEST(RecentIds, TheSameIdFromAnotherControllerOrCameraIsAnotherCommand) {
    RecentIds ids(8);
    EXPECT_FALSE(ids.seen(RecentIds::key("lobby", "desk-1", "1")));
    EXPECT_FALSE(ids.seen(RecentIds::key("lobby", "desk-2", "1")));
    EXPECT_FALSE(ids.seen(RecentIds::key("hall", "desk-1", "1")));
    // the separator keeps "a" + "b\nc" apart from "a\nb" + "c"
    EXPECT_FALSE(ids.seen(RecentIds::key("lobby", "", "1")));
    // Asking about other keys in between did not disturb the first entry of desk-2.
    EXPECT_TRUE(ids.seen(RecentIds::key("lobby", "desk-2", "1")));
}

TEST(RecentIds, MemoryIsBoundedAndTheOldestGoesFirst) {
    // Three places for four ids, so storing "d" pushes out "a" and leaves b, c, d.
    RecentIds ids(3);
    for (const char *id : {"a", "b", "c", "d"}) EXPECT_FALSE(ids.seen(RecentIds::key("lobby", "", id)));
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_TRUE(ids.seen(RecentIds::key("lobby", "", "d")));
    // A hit does not renew an entry: "b" stays the oldest although it was just asked for. Storing
    // "a" then drops "b" and leaves c, d, a, and storing "b" again drops "c" and leaves d, a, b.
    // If hits moved an entry to the back, "c" would go first and the second question about "b"
    // would answer true.
    EXPECT_TRUE(ids.seen(RecentIds::key("lobby", "", "b")));
    // "a" was forgotten: acted on again, and now "b" is the oldest
    EXPECT_FALSE(ids.seen(RecentIds::key("lobby", "", "a")));
    EXPECT_FALSE(ids.seen(RecentIds::key("lobby", "", "b")));
    EXPECT_EQ(ids.size(), 3u);
    // a reply for a forgotten id is dropped
    ids.setReply(RecentIds::key("lobby", "", "c"), "x");
    // Had setReply() stored the text anyway, it would have brought "c" back without a call to
    // seen() and taken the memory past its limit of three.
    EXPECT_EQ(ids.reply(RecentIds::key("lobby", "", "c")), "");
}

}  // namespace
}  // namespace jvc::ptzhost::serve::mqtt
