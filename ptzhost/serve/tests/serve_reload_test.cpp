// SIGHUP's reload without the signal: which keys beyond the cameras need a
// restart, a configuration that does not read, and serve started without
// a file. The cameras themselves are core/tests/fleet_reload_test.cpp's.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/fleet_fixture.h"
#include "errors.h"
#include "serve_reload.h"

namespace jvc::ptzhost::serve {
namespace {

// Each call builds a fresh value, so a test can edit its own copy and compare it with the result
// of another call: the edit is then the one difference. listen is given a value here so that a
// case can write through now.listen->port, while http is not assigned, which leaves HttpAdded
// something to add.
ServeOptions started() {
    ServeOptions options;
    options.configFile = "site.toml";
    options.line = "/dev/ttyUSB0";
    options.listen = Endpoint{"127.0.0.1", 4500};
    options.cameras = {camera("lobby", 3), camera("hall", 4)};
    options.frontEndOptions["visca-line"] = {"/dev/ttyS1"};
    return options;
}

// change edits a copy of started(). keys is compared as a whole vector, so a case fixes the order
// of the names as well: ReconnectAndTimeouts expects reconnect before write_timeout.
struct KeysCase {
    const char *name;
    std::function<void(ServeOptions &)> change;
    std::vector<std::string> keys;
};

class RestartKeysTest : public ::testing::TestWithParam<KeysCase> {};

TEST_P(RestartKeysTest, NamesWhatCannotBeTakenWhileRunning) {
    ServeOptions now = started();
    GetParam().change(now);
    EXPECT_EQ(keysNeedingRestart(started(), now), GetParam().keys);
}

// The names expected are those of the configuration file, not of the members changed: line is
// reported as device, token as token_file, and the option visca-line as visca_line. An option
// whose list is empty counts as one not given, so adding an empty pelco-line reports nothing.
const KeysCase kKeys[] = {
    {"Nothing", [](ServeOptions &) {}, {}},
    {"CamerasAreNotKeys", [](ServeOptions &now) { now.cameras.pop_back(); }, {}},
    {"Device", [](ServeOptions &now) { now.line = "/dev/ttyUSB1"; }, {"device"}},
    {"ListenPort", [](ServeOptions &now) { now.listen->port = 4501; }, {"listen"}},
    {"HttpAdded",
     [](ServeOptions &now) {
         now.http = Endpoint{"127.0.0.1", 8080};
     },
     {"http"}},
    {"TokenOnly", [](ServeOptions &now) { now.token = "other"; }, {"token_file"}},
    {"ReconnectAndTimeouts",
     [](ServeOptions &now) {
         now.reconnect = true;
         now.writeTimeoutMs += 1;
     },
     {"reconnect", "write_timeout"}},
    {"Allow", [](ServeOptions &now) { now.allow = {"192.0.2.0/24"}; }, {"allow"}},
    {"FrontEndOptionByItsFileKey",
     [](ServeOptions &now) { now.frontEndOptions["visca-line"] = {"/dev/ttyS2"}; },
     {"visca_line"}},
    {"FrontEndOptionGone",
     [](ServeOptions &now) { now.frontEndOptions.erase("visca-line"); },
     {"visca_line"}},
    {"FrontEndOptionEmptyIsGone", [](ServeOptions &now) { now.frontEndOptions["pelco-line"] = {}; }, {}},
};

INSTANTIATE_TEST_SUITE_P(Keys, RestartKeysTest, ::testing::ValuesIn(kKeys),
                         [](const auto &info) { return std::string(info.param.name); });

class ReloadServeTest : public ::testing::Test {
protected:
    ReloadServeTest()
        : capabilities_(capabilitiesOf(realDriver().api())),
          fleet_(started().cameras, realDriver().api(), capabilities_, line_, timers_, log_, [](int) {}) {
        fleet_.start();
    }

    // Members are built in the order declared here, whatever order the constructor's list has.
    // line_ takes timers_, and fleet_ takes the four above it, so fleet_ has to stay last; it is
    // then also the first to be destroyed.
    Capabilities capabilities_;
    FakeTimers timers_;
    FakeLine line_{timers_};
    std::ostringstream log_;
    Fleet fleet_;
};

// The fleet is set moving first so that a failed reload has something to disturb. Afterwards the
// camera, its owner and the single frame sent by the drive must be as they were; a second frame
// would mean that the reload had stopped the motion.
TEST_F(ReloadServeTest, AFileThatDoesNotReadChangesNothing) {
    const ClientId operatorA = fleet_.join("operator A");
    ASSERT_TRUE(fleet_.act(operatorA, 0, driveIntent(8000, 0, 0)));
    timers_.advance(std::chrono::milliseconds(200));
    reloadServe(
        fleet_, started(),
        []() -> ServeOptions {
            throw UsageError("site.toml:7: camera address 300 is out of range (0 to 255)");
        },
        log_);
    EXPECT_EQ(log_.str(),
              "serve: reload failed: site.toml:7: camera address 300 is out of range (0 to 255); the "
              "configuration stays as it was\n");
    EXPECT_TRUE(fleet_.present(0));
    EXPECT_EQ(fleet_.owner(0, Motion::kPanTiltZoom), operatorA);
    EXPECT_EQ(line_.frames().size(), 1u);
}

// The error thrown starts with "serve: ", yet the log shows that tag once, at the head of the
// line: the reload drops it from the message before adding its own words.
TEST_F(ReloadServeTest, AReloadWithoutCamerasLeftIsRefusedAsAStartWouldBe) {
    reloadServe(
        fleet_, started(),
        []() -> ServeOptions { throw UsageError("serve: no camera (--camera NAME=ADDRESS, or [[camera]])"); },
        log_);
    EXPECT_EQ(log_.str(),
              "serve: reload failed: no camera (--camera NAME=ADDRESS, or [[camera]]); the "
              "configuration stays as it was\n");
    EXPECT_TRUE(fleet_.present(0) && fleet_.present(1));
}

TEST_F(ReloadServeTest, WithoutAFileThereIsNothingToReload) {
    ServeOptions options = started();
    options.configFile.clear();
    bool read = false;
    reloadServe(
        fleet_, options,
        [&read] {
            read = true;
            return started();
        },
        log_);
    EXPECT_FALSE(read);
    EXPECT_EQ(
        log_.str(),
        "serve: SIGHUP: no configuration file to reload (serve was started without --config); going on\n");
}

TEST_F(ReloadServeTest, CamerasAreTakenAndOtherKeysNamed) {
    reloadServe(
        fleet_, started(),
        [] {
            ServeOptions now = started();
            now.cameras = {camera("lobby", 3), camera("hall", 4), camera("porch", 5)};
            now.listen->port = 4600;
            return now;
        },
        log_);
    EXPECT_EQ(log_.str(),
              "serve: reload: camera porch added (address 5)\n"
              "serve: reload: listen changed and needs a restart; not taken\n");
    // The options passed as the running ones again lack porch, but the fleet already has it from
    // the first reload, so no camera is reported. listen is back at port 4500 and equals
    // started(). log_ still holds the first reload's lines, hence a search instead of an equality.
    reloadServe(
        fleet_, started(),
        [] {
            ServeOptions now = started();
            now.cameras = {camera("lobby", 3), camera("hall", 4), camera("porch", 5)};
            return now;
        },
        log_);
    EXPECT_NE(log_.str().find("serve: reload: site.toml: nothing changed\n"), std::string::npos)
        << log_.str();
}

}  // namespace
}  // namespace jvc::ptzhost::serve
