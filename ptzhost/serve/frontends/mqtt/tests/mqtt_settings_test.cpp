#include "mqtt_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <unistd.h>

#include "errors.h"

namespace jvc::ptzhost::serve::mqtt {
namespace {

struct UrlRow {
    const char *text;
    bool tls;
    const char *host;
    int port;
    const char *back;  // BrokerUrl::text()
};

void PrintTo(const UrlRow &row, std::ostream *out) { *out << row.text; }

class GoodUrls : public ::testing::TestWithParam<UrlRow> {};

TEST_P(GoodUrls, AreRead) {
    const UrlRow &row = GetParam();
    const BrokerUrl url = parseBrokerUrl(row.text);
    EXPECT_EQ(url.tls, row.tls);
    EXPECT_EQ(url.host, row.host);
    EXPECT_EQ(url.port, row.port);
    EXPECT_EQ(url.text(), row.back);
}

const UrlRow kGoodUrls[] = {
    {"mqtt://127.0.0.1:1883", false, "127.0.0.1", 1883, "mqtt://127.0.0.1:1883"},
    {"mqtt://broker.example", false, "broker.example", 1883, "mqtt://broker.example:1883"},
    {"mqtts://broker.example", true, "broker.example", 8883, "mqtts://broker.example:8883"},
    {"mqtts://10.0.0.1:18883", true, "10.0.0.1", 18883, "mqtts://10.0.0.1:18883"},
    {"mqtt://[::1]:1884", false, "::1", 1884, "mqtt://[::1]:1884"},
    {"mqtt://[::1]", false, "::1", 1883, "mqtt://[::1]:1883"},
    {"mqtt://localhost:1/", false, "localhost", 1, "mqtt://localhost:1"},
    {"mqtt://h:65535", false, "h", 65535, "mqtt://h:65535"},
};

INSTANTIATE_TEST_SUITE_P(Table, GoodUrls, ::testing::ValuesIn(kGoodUrls));

struct BadUrlRow {
    const char *text;
    const char *message;
};

void PrintTo(const BadUrlRow &row, std::ostream *out) { *out << row.text; }

class BadUrls : public ::testing::TestWithParam<BadUrlRow> {};

TEST_P(BadUrls, AreRefusedWithOneLine) {
    try {
        parseBrokerUrl(GetParam().text);
        FAIL() << "accepted";
    } catch (const UsageError &error) {
        EXPECT_STREQ(error.what(), GetParam().message);
    }
}

const BadUrlRow kBadUrls[] = {
    {"tcp://127.0.0.1:1883",
     "--mqtt: 'tcp://127.0.0.1:1883' is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
    {"127.0.0.1:1883", "--mqtt: '127.0.0.1:1883' is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
    {"mqtt://", "--mqtt: 'mqtt://' names no host"},
    {"mqtt://:1883", "--mqtt: 'mqtt://:1883' names no host"},
    {"mqtt://host:0", "--mqtt: 'mqtt://host:0': the port '0' is not 1 to 65535"},
    {"mqtt://host:65536", "--mqtt: 'mqtt://host:65536': the port '65536' is not 1 to 65535"},
    {"mqtt://host:", "--mqtt: 'mqtt://host:': the port '' is not 1 to 65535"},
    {"mqtt://host:x1", "--mqtt: 'mqtt://host:x1': the port 'x1' is not 1 to 65535"},
    {"mqtt://user:secret@host",
     "--mqtt: a user or password does not go in the URL; give --mqtt-user and "
     "--mqtt-password-file"},
    {"mqtt://host/ptz", "--mqtt: 'mqtt://host/ptz' holds a path; give mqtt://HOST[:PORT]"},
    {"mqtt://::1:1883", "--mqtt: 'mqtt://::1:1883': an IPv6 address goes in brackets ([::1]:1883)"},
    {"mqtt://[::1", "--mqtt: 'mqtt://[::1': an IPv6 address lacks its ']'"},
    {"mqtt://[host]:1", "--mqtt: 'mqtt://[host]:1': only an IPv6 address goes in brackets"},
    {"mqtt://bad host", "--mqtt: 'mqtt://bad host': 'bad host' is not a host name or address"},
};

INSTANTIATE_TEST_SUITE_P(Table, BadUrls, ::testing::ValuesIn(kBadUrls));

// A file that goes away with the test.
class TempFile {
public:
    explicit TempFile(const std::string &text) {
        char name[] = "/tmp/ptzhost-mqtt-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

ServeOptions withOptions(const std::map<std::string, std::string> &given) {
    ServeOptions options;
    for (const auto &[name, value] : given) options.frontEndOptions[name].push_back(value);
    return options;
}

TEST(MqttSettings, NothingWithoutTheBroker) { EXPECT_FALSE(mqttSettings(ServeOptions{}, "box")); }

TEST(MqttSettings, DefaultsComeFromTheHostName) {
    const auto settings = mqttSettings(withOptions({{"mqtt", "mqtt://127.0.0.1:1883"}}), "box-7");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->prefix, "ptz/box-7");
    EXPECT_EQ(settings->clientId, "ptzhost-box-7");
    EXPECT_EQ(settings->user, "");
    EXPECT_EQ(settings->password, "");
}

TEST(MqttSettings, AHostNameUnfitForATopicGivesPlainDefaults) {
    const auto settings = mqttSettings(withOptions({{"mqtt", "mqtt://127.0.0.1"}}), "a+b");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->prefix, "ptz/ptzhost");
    EXPECT_EQ(settings->clientId, "ptzhost-ptzhost");
}

TEST(MqttSettings, ThePasswordIsTheFilesFirstLine) {
    const TempFile file("s3cret pass\r\nsecond line\n");
    const auto settings = mqttSettings(withOptions({{"mqtt", "mqtt://127.0.0.1"},
                                                    {"mqtt-user", "box"},
                                                    {"mqtt-password-file", file.path()},
                                                    {"mqtt-prefix", "campus/north"},
                                                    {"mqtt-id", "north-1"}}),
                                       "box");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->user, "box");
    EXPECT_EQ(settings->password, "s3cret pass");
    EXPECT_EQ(settings->prefix, "campus/north");
    EXPECT_EQ(settings->clientId, "north-1");
    EXPECT_EQ(settings->discoveryPrefix, "");
}

TEST(MqttSettings, DiscoveryTakesHomeAssistantsPrefix) {
    const auto settings =
        mqttSettings(withOptions({{"mqtt", "mqtt://127.0.0.1"}, {"mqtt-discovery", "homeassistant"}}), "box");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->discoveryPrefix, "homeassistant");
}

TEST(MqttSettings, TheCommandLineComesFirst) {
    ServeOptions options = withOptions({{"mqtt", "mqtt://127.0.0.1:1"}});
    options.frontEndOptions["mqtt"].push_back("mqtt://192.0.2.1:2");
    EXPECT_EQ(mqttSettings(options, "box")->broker.port, 1);
}

struct BadSettingsRow {
    const char *name;
    std::map<std::string, std::string> options;
    std::string message;
};

void PrintTo(const BadSettingsRow &row, std::ostream *out) { *out << row.name; }

class BadSettings : public ::testing::TestWithParam<BadSettingsRow> {};

TEST_P(BadSettings, AreRefusedBeforeAnythingOpens) {
    try {
        mqttSettings(withOptions(GetParam().options), "box");
        FAIL() << "accepted";
    } catch (const UsageError &error) {
        EXPECT_EQ(error.what(), GetParam().message);
    }
}

const BadSettingsRow kBadSettings[] = {
    {"prefix_without_broker", {{"mqtt-prefix", "ptz/x"}}, "--mqtt-prefix: needs --mqtt URL"},
    {"user_without_broker", {{"mqtt-user", "u"}}, "--mqtt-user: needs --mqtt URL"},
    {"ca_without_broker", {{"mqtt-ca", "/etc/hostname"}}, "--mqtt-ca: needs --mqtt URL"},
    {"prefix_with_wildcard",
     {{"mqtt", "mqtt://h"}, {"mqtt-prefix", "ptz/#"}},
     "--mqtt-prefix: 'ptz/#' holds a wildcard ('+' or '#')"},
    {"prefix_with_empty_level",
     {{"mqtt", "mqtt://h"}, {"mqtt-prefix", "ptz/"}},
     "--mqtt-prefix: 'ptz/' has an empty level (a '/' at the start, at the end or twice)"},
    {"id_with_slash",
     {{"mqtt", "mqtt://h"}, {"mqtt-id", "a/b"}},
     "--mqtt-id: 'a/b' is not 1 to 64 letters, digits, '-', '_', '.', ':'"},
    {"password_without_user",
     {{"mqtt", "mqtt://h"}, {"mqtt-password-file", "/etc/hostname"}},
     "--mqtt-password-file: needs --mqtt-user"},
    {"password_file_missing",
     {{"mqtt", "mqtt://h"}, {"mqtt-user", "u"}, {"mqtt-password-file", "/nonexistent/pw"}},
     "--mqtt-password-file: cannot read '/nonexistent/pw': No such file or directory"},
    {"ca_on_plain_mqtt",
     {{"mqtt", "mqtt://h"}, {"mqtt-ca", "/etc/hostname"}},
     "--mqtt-ca: needs an mqtts:// broker"},
    {"ca_missing",
     {{"mqtt", "mqtts://h"}, {"mqtt-ca", "/nonexistent/ca.pem"}},
     "--mqtt-ca: cannot read '/nonexistent/ca.pem': No such file or directory"},
    {"discovery_without_broker", {{"mqtt-discovery", "homeassistant"}}, "--mqtt-discovery: needs --mqtt URL"},
    {"discovery_with_wildcard",
     {{"mqtt", "mqtt://h"}, {"mqtt-discovery", "home/#"}},
     "--mqtt-discovery: 'home/#' holds a wildcard ('+' or '#')"},
    {"bad_url",
     {{"mqtt", "http://h"}},
     "--mqtt: 'http://h' is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
};

INSTANTIATE_TEST_SUITE_P(Table, BadSettings, ::testing::ValuesIn(kBadSettings),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MqttSettings, AnEmptyPasswordFileIsRefusedWithoutSayingMore) {
    const TempFile file("\nsecret-on-line-two\n");
    try {
        mqttSettings(
            withOptions({{"mqtt", "mqtt://h"}, {"mqtt-user", "u"}, {"mqtt-password-file", file.path()}}),
            "box");
        FAIL() << "accepted";
    } catch (const UsageError &error) {
        const std::string message = error.what();
        EXPECT_EQ(message, "--mqtt-password-file: '" + file.path() + "' holds no password on its first line");
        EXPECT_EQ(message.find("secret"), std::string::npos);
    }
}

}  // namespace
}  // namespace jvc::ptzhost::serve::mqtt
