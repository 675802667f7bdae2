// The ONVIF services on the real camera core, a fake line and a fake
// clock: golden replies per operation, the faults, the velocities and the
// other requests as the frames they put on the wire, the Timeouts, and the
// UsernameToken at the door. Requests are written as the ONVIF WSDLs
// document them; replies and frames are written out here as bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "capabilities.h"
#include "driver_library.h"
#include "fleet.h"
#include "onvif_service.h"
#include "timers.h"

namespace jvc::ptzhost::serve::onvif {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Frames at address 3 (lobby) and 4 (hall), as the camera reads them.
const Bytes kPanEast16 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16};        // pan EAST, speed 0x16
// The third byte is the camera address. Frames that end in a speed, a preset number or an on/off
// byte are seven bytes long with 0x83 in fourth place; those without such a byte are six long with
// 0x82. The tests compare whole frames, so a change in a single byte shows.
const Bytes kPanEast14 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x14};        // pan EAST, speed 0x14
const Bytes kPanEast12 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x12};        // pan EAST, speed 0x12
// The lowest pan speed these tests see. Velocities 0.1 and 0.01 both give it, so a small velocity
// other than zero still moves the camera instead of being rounded down to a stop.
const Bytes kPanEast10 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x10};        // pan EAST, speed 0x10
const Bytes kPanWest16 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x01, 0x16};        // pan WEST, speed 0x16
const Bytes kPanStop = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02};                // pan stop
// Tilt has a speed scale of its own: full speed is 0x1E here but 0x16 for pan, and 0x16 is what a
// tilt velocity of 0.1 gives.
const Bytes kTiltNorth1E = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x03, 0x1E};      // tilt NORTH, speed 0x1E
const Bytes kTiltNorth18 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x03, 0x18};      // tilt NORTH, speed 0x18
const Bytes kTiltNorth16 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x03, 0x16};      // tilt NORTH, speed 0x16
const Bytes kTiltSouth1A = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x04, 0x1A};      // tilt SOUTH, speed 0x1A
const Bytes kTiltStop = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x05};               // tilt stop
const Bytes kZoomIn03 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x0C, 0x03};         // zoom positive, speed 0x03
const Bytes kZoomIn01 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x0C, 0x01};         // zoom positive, speed 0x01
// Speed 0x00 is still a running zoom, the answer to velocity 0.1. Ending a zoom takes the separate
// kZoomStop frame, so the two must not be confused in an expected list.
const Bytes kZoomIn00 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x0C, 0x00};         // zoom positive, speed 0x00
const Bytes kZoomOut02 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x0D, 0x02};        // zoom negative, speed 0x02
const Bytes kZoomStop = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x0E};               // zoom stop
const Bytes kLensAPositive03 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x0A, 0x03};  // lens A positive, speed 0x03
// The sign of the focus speed picks the sixth byte and its size the last: 1 gives 0x0A with 0x03,
// and -0.3 gives 0x09 with 0x01.
const Bytes kLensANegative01 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x09, 0x01};  // lens A negative, speed 0x01
const Bytes kLensAStop = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x0B};              // lens A stop
// Which of the two preset commands recalls and which stores depends on the camera's settings. The
// lobby sets neither and recalls with preset 1 and stores with preset 2. The hall has them the
// other way round, which is why both commands appear again below for address 4.
const Bytes kPreset1No5 = {0xB1, 0x01, 0x03, 0x83, 0x42, 0x00, 0x05};       // preset 1, number 5
const Bytes kPreset2No5 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x28, 0x05};       // preset 2, number 5
const Bytes kPreset2No1 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x28, 0x01};       // preset 2, number 1
const Bytes kHallPreset2No7 = {0xB1, 0x01, 0x04, 0x83, 0x45, 0x28, 0x07};   // hall: preset 2, number 7
const Bytes kHallPreset1No7 = {0xB1, 0x01, 0x04, 0x83, 0x42, 0x00, 0x07};   // hall: preset 1, number 7
// Unlike switch B this command has no on/off byte, so the frame is six bytes long.
const Bytes kSwitchA = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x1F};                // switch A
const Bytes kSwitchBOn = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x11, 0x01};        // switch B on
const Bytes kSwitchBOff = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x11, 0x00};       // switch B off

// Replies are compared byte for byte, so the order of these namespaces and the line break after
// the XML declaration count. The service answers with its own prefix "s" even though the requests
// built here use "soap".
constexpr const char *kOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
    "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
    "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
    "xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
    "xmlns:timg=\"http://www.onvif.org/ver20/imaging/wsdl\" "
    "xmlns:ter=\"http://www.onvif.org/ver10/error\"><s:Body>";
// The final newline is part of the exact comparison.
constexpr const char *kClose = "</s:Body></s:Envelope>\n";

// These four paths are also what the XAddr elements in the golden replies must end in.
constexpr const char *kDevice = "/onvif/device_service";
constexpr const char *kMedia = "/onvif/media_service";
constexpr const char *kPtz = "/onvif/ptz_service";
constexpr const char *kImaging = "/onvif/imaging_service";

// The static local loads the driver on first use and keeps it until the process ends. Each fixture
// hands the library's api() to its Fleet, so the library has to outlive all fixtures, and loading
// it once also spares a load per test.
const DriverLibrary &realDriver() {
    static const DriverLibrary library(FLEET_TEST_DRIVER);
    return library;
}

// Takes every frame at once and answers on the next turn of the clock.
class FakeLine final : public LinePort {
public:
    explicit FakeLine(FakeTimers &timers) : timers_(timers) {}
    // The frame is recorded when it is written, before it is answered. A test can therefore see a
    // frame in the list although the clock has not moved yet.
    void write(Bytes frame, std::function<void(bool)> done) override {
        frames.push_back(frame);
        // The answer is queued for the current time instead of being given inside write, so the
        // caller is not entered again while it is still sending. Until a test advances the clock,
        // the frame counts as unanswered. The callback is moved into the closure because write has
        // returned by the time it runs.
        timers_.at(timers_.now(), [done = std::move(done)] { done(true); });
    }
    // The line reports itself up at all times, and watch drops its listener, so no test in this
    // suite goes through a line failure or a reconnect.
    bool up() const override { return true; }
    void watch(LineListener) override {}
    // Like write, this calls back on a later turn of the clock and not from inside the call.
    void drain(std::function<void()> done) override { timers_.at(timers_.now(), std::move(done)); }
    void unwatch() override {}

    // Frames pile up in the order written and are not cleared between the steps of a test, so each
    // expected list repeats the earlier frames.
    std::vector<Bytes> frames;

private:
    // Only a reference: the fixture has to declare its timers before the line, so that they are
    // built first and destroyed last.
    FakeTimers &timers_;
};

// The index in this list is the camera number used with the fleet: 0 is the lobby and 1 the hall.
// The reload test takes the same list and changes it, so the two stay comparable.
std::vector<CameraConfig> twoCameras() {
    CameraConfig lobby;
    lobby.name = "lobby";
    lobby.address = 3;
    // The one preset that exists at the start. Number 5 being taken matters to several cases: a
    // new preset without a token gets 1, and using the name "door" for number 6 is refused.
    lobby.presets = {{"door", 5}};
    // The ampersand in the address is deliberate input: the GetStreamUri golden reply expects it
    // back as an escaped entity.
    lobby.settings = {{"stream", "rtsp://10.0.0.9:554/lobby?a=1&b=2"},
                      {"snapshot", "http://10.0.0.9/lobby.jpg"}};
    CameraConfig hall;
    hall.name = "hall";
    hall.address = 4;
    // The hall swaps the two preset commands, so a test can tell a setting read per camera from
    // one shared by all. It has no stream address either, which the NoStreamConfigured fault
    // depends on.
    hall.settings = {{"recall", "preset2"}, {"store", "preset1"}};
    return {lobby, hall};
}

// Builds what the HTTP side would pass on. The host comes back in each XAddr of the golden
// replies, and the peer comes back in the log line that OnvifHolds looks for, so changing either
// here means changing those expectations too. An empty authorization stands for a request without
// that header.
SoapRequest request(const char *path, std::string body, std::string authorization = "") {
    SoapRequest out;
    out.path = path;
    out.host = "192.0.2.1:8080";
    out.peer = "127.0.0.1";
    out.body = std::move(body);
    out.authorization = std::move(authorization);
    return out;
}

// Wraps an operation the way a client would, with all service namespaces declared on the root, so
// the operations themselves can stay short. The prefix "soap" differs from the "s" of the replies,
// which makes the service find Header and Body by local name and not by a fixed prefix.
std::string envelope(const std::string &body, const std::string &header = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\""
           " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
           "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
           " xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
           "xmlns:timg=\"http://www.onvif.org/ver20/imaging/wsdl\""
           " xmlns:tt=\"http://www.onvif.org/ver10/schema\"><soap:Header>" +
           header + "</soap:Header><soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

// Wires the real Fleet and OnvifService to a fake line and a fake clock. GoogleTest builds a new
// fixture for each test, so presets set, nonces used and frames recorded in one test cannot reach
// the next. A request goes in through post, the fleet writes frames to line_, and settle moves the
// clock so that answers and held work come through.
class OnvifServiceTest : public ::testing::Test {
protected:
    // With no users the service asks for no credentials, which is why the plain tests can post
    // without a header. OnvifAuthenticated passes one user to switch the check on.
    explicit OnvifServiceTest(Users users = {})
        : capabilities_(readCapabilities(realDriver().api().getCapabilities(nullptr))),
          fleet_(twoCameras(), realDriver().api(), capabilities_, line_, timers_, log_, [](int) {}),
          service_(
              fleet_, OnvifSettings{std::move(users), "JVC TK-C676", "9.8.7"},
              [this] {
                  // Wall time is the fixed start plus whatever the fake timers have advanced, so
                  // one clock drives both the timeouts and the age checks on credentials. After a
                  // 6 minute advance from 17:05:03 the service sees 17:11:03. The cast is needed
                  // because the two clocks may count in different units.
                  return wallNow_ + std::chrono::duration_cast<WallClock::duration>(timers_.now() - start_);
              },
              [this] { return "nonce" + std::to_string(++nonces_); }) {
        // The fleet is started once everything it refers to has been built, and before a test can
        // post its first request.
        fleet_.start();
    }

    // Covers the usual case of an operation with an optional SOAP header. Tests that need a raw
    // body or an HTTP Authorization value call the service directly instead.
    SoapReply post(const char *path, const std::string &operation, const std::string &header = "") {
        return service_.handle(request(path, envelope(operation, header)));
    }
    // Lets the line answer and the scheduler hand out what it holds.
    void settle() { timers_.advance(200ms); }

    // The order of these members is a rule, not a matter of taste. C++ builds them from top to
    // bottom, whatever the order in the initializer list, and destroys them from bottom to top.
    // The fleet takes the capabilities, line, timers and log declared above it, and the service
    // takes the fleet, so each must come after what it uses.
    Capabilities capabilities_;
    FakeTimers timers_;
    // Taken from timers_ and therefore declared after it. It is the zero point from which the wall
    // clock above is reckoned.
    CoreTime start_ = timers_.now();
    // The expected replies spell this moment out: 17, 5 and 3 in GetSystemDateAndTime and the same
    // text in the UtcTime of GetStatus. The Created times of the tokens are also chosen around it.
    WallTime wallNow_ = *parseUtcTime("2026-12-24T17:05:03Z");
    // Counted up before use, so the first nonce handed out is "nonce1" and the next "nonce2". The
    // precomputed HTTP Digest responses hold only for these predictable names.
    int nonces_ = 0;
    FakeLine line_{timers_};
    std::ostringstream log_;
    // Declared after the line, timers and log and so destroyed before them, which keeps them alive
    // for anything the fleet does while it is torn down.
    Fleet fleet_;
    OnvifService service_;
};

// ---- golden replies ----

struct GoldenCase {
    const char *name;
    const char *path;
    const char *request;  // the operation inside Body
    const char *reply;    // inside Body
};

// Other code depends on the order here: AnswerWithTheFaultAndChangeNothing uses entry 12,
// GetPresets, as the picture of unchanged presets. A new case belongs at the end, or that index
// has to move with it. The name of a case becomes part of the test's name, so it has to be unique
// and made of letters, digits or underscores.
const GoldenCase kGoldenCases[] = {
    {"GetSystemDateAndTime", kDevice, "<tds:GetSystemDateAndTime/>",
     "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual</tt:DateTimeType>"
     "<tt:DaylightSavings>false</tt:DaylightSavings><tt:TimeZone><tt:TZ>UTC0</tt:TZ></"
     "tt:TimeZone><tt:UTCDateTime>"
     "<tt:Time><tt:Hour>17</tt:Hour><tt:Minute>5</tt:Minute><tt:Second>3</tt:Second></tt:Time><tt:Date>"
     "<tt:Year>2026</tt:Year><tt:Month>12</tt:Month><tt:Day>24</tt:Day></tt:Date></tt:UTCDateTime>"
     "</tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>"},
    {"GetDeviceInformation", kDevice, "<tds:GetDeviceInformation/>",
     "<tds:GetDeviceInformationResponse><tds:Manufacturer>ptzhost</tds:Manufacturer><tds:Model>JVC "
     "TK-C676</tds:Model>"
     "<tds:FirmwareVersion>9.8.7</tds:FirmwareVersion><tds:SerialNumber>ptzhost-serve</tds:SerialNumber>"
     "<tds:HardwareId>RS-485</tds:HardwareId></tds:GetDeviceInformationResponse>"},
    {"GetServicesWithoutCapabilities", kDevice,
     "<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>",
     "<tds:GetServicesResponse>"
     "<tds:Service><tds:Namespace>http://www.onvif.org/ver10/device/wsdl</tds:Namespace>"
     "<tds:XAddr>http://192.0.2.1:8080/onvif/device_service</tds:XAddr>"
     "<tds:Version><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tds:Version></tds:Service>"
     "<tds:Service><tds:Namespace>http://www.onvif.org/ver10/media/wsdl</tds:Namespace>"
     "<tds:XAddr>http://192.0.2.1:8080/onvif/media_service</tds:XAddr>"
     "<tds:Version><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tds:Version></tds:Service>"
     "<tds:Service><tds:Namespace>http://www.onvif.org/ver20/ptz/wsdl</tds:Namespace>"
     "<tds:XAddr>http://192.0.2.1:8080/onvif/ptz_service</tds:XAddr>"
     "<tds:Version><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tds:Version></tds:Service>"
     "<tds:Service><tds:Namespace>http://www.onvif.org/ver20/imaging/wsdl</tds:Namespace>"
     "<tds:XAddr>http://192.0.2.1:8080/onvif/imaging_service</tds:XAddr>"
     "<tds:Version><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tds:Version></tds:Service>"
     "</tds:GetServicesResponse>"},
    {"GetCapabilitiesOfPtz", kDevice,
     "<tds:GetCapabilities><tds:Category>PTZ</tds:Category></tds:GetCapabilities>",
     "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:PTZ><tt:XAddr>http://192.0.2.1:8080/onvif/"
     "ptz_service"
     "</tt:XAddr></tt:PTZ></tds:Capabilities></tds:GetCapabilitiesResponse>"},
    {"GetCapabilitiesOfMedia", kDevice,
     "<tds:GetCapabilities><tds:Category>Media</tds:Category></tds:GetCapabilities>",
     "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Media><tt:XAddr>http://192.0.2.1:8080/onvif/"
     "media_service"
     "</tt:XAddr><tt:StreamingCapabilities><tt:RTPMulticast>false</tt:RTPMulticast><tt:RTP_TCP>true</"
     "tt:RTP_TCP>"
     "<tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP></tt:StreamingCapabilities></tt:Media></tds:Capabilities>"
     "</tds:GetCapabilitiesResponse>"},
    {"GetScopes", kDevice, "<tds:GetScopes/>",
     "<tds:GetScopesResponse>"
     "<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef><tt:ScopeItem>onvif://www.onvif.org/type/ptz</"
     "tt:ScopeItem></tds:Scopes>"
     "<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef><tt:ScopeItem>onvif://www.onvif.org/type/video_encoder</"
     "tt:ScopeItem>"
     "</tds:Scopes>"
     "<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef><tt:ScopeItem>onvif://www.onvif.org/Profile/Streaming</"
     "tt:ScopeItem>"
     "</tds:Scopes>"
     "<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef><tt:ScopeItem>onvif://www.onvif.org/hardware/JVC_TK-C676"
     "</tt:ScopeItem></tds:Scopes>"
     "<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef><tt:ScopeItem>onvif://www.onvif.org/name/lobby</"
     "tt:ScopeItem>"
     "</tds:Scopes>"
     "<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef><tt:ScopeItem>onvif://www.onvif.org/name/hall</"
     "tt:ScopeItem>"
     "</tds:Scopes></tds:GetScopesResponse>"},
    {"GetProfile", kMedia, "<trt:GetProfile><trt:ProfileToken>lobby</trt:ProfileToken></trt:GetProfile>",
     "<trt:GetProfileResponse><trt:Profile token=\"lobby\" fixed=\"true\"><tt:Name>lobby</tt:Name>"
     "<tt:VideoSourceConfiguration token=\"lobby\"><tt:Name>lobby</tt:Name><tt:UseCount>1</tt:UseCount>"
     "<tt:SourceToken>lobby</tt:SourceToken><tt:Bounds x=\"0\" y=\"0\" width=\"720\" height=\"576\"/>"
     "</tt:VideoSourceConfiguration>"
     "<tt:VideoEncoderConfiguration token=\"lobby\"><tt:Name>lobby</tt:Name><tt:UseCount>1</tt:UseCount>"
     "<tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>720</tt:Width><tt:Height>576</tt:Height>"
     "</tt:Resolution><tt:Quality>5</tt:Quality><tt:RateControl><tt:FrameRateLimit>25</tt:FrameRateLimit>"
     "<tt:EncodingInterval>1</tt:EncodingInterval><tt:BitrateLimit>2048</tt:BitrateLimit></tt:RateControl>"
     "<tt:H264><tt:GovLength>50</tt:GovLength><tt:H264Profile>Main</tt:H264Profile></tt:H264><tt:Multicast>"
     "<tt:Address><tt:Type>IPv4</tt:Type><tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address><tt:Port>0</"
     "tt:Port>"
     "<tt:TTL>0</tt:TTL><tt:AutoStart>false</tt:AutoStart></tt:Multicast><tt:SessionTimeout>PT60S"
     "</tt:SessionTimeout></tt:VideoEncoderConfiguration>"
     "<tt:PTZConfiguration token=\"lobby\"><tt:Name>lobby</tt:Name><tt:UseCount>1</tt:UseCount>"
     "<tt:NodeToken>lobby</tt:NodeToken>"
     "<tt:DefaultRelativePanTiltTranslationSpace>http://www.onvif.org/ver10/tptz/PanTiltSpaces/"
     "TranslationGenericSpace"
     "</tt:DefaultRelativePanTiltTranslationSpace>"
     "<tt:DefaultRelativeZoomTranslationSpace>http://www.onvif.org/ver10/tptz/ZoomSpaces/"
     "TranslationGenericSpace"
     "</tt:DefaultRelativeZoomTranslationSpace>"
     "<tt:DefaultContinuousPanTiltVelocitySpace>http://www.onvif.org/ver10/tptz/PanTiltSpaces/"
     "VelocityGenericSpace"
     "</tt:DefaultContinuousPanTiltVelocitySpace>"
     "<tt:DefaultContinuousZoomVelocitySpace>http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace"
     "</tt:DefaultContinuousZoomVelocitySpace>"
     "<tt:DefaultPTZSpeed><tt:PanTilt x=\"0.5\" y=\"0.5\" "
     "space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace\"/><tt:Zoom x=\"0.5\" "
     "space=\"http://www.onvif.org/ver10/tptz/ZoomSpaces/ZoomGenericSpeedSpace\"/></tt:DefaultPTZSpeed>"
     "<tt:DefaultPTZTimeout>PT5S</tt:DefaultPTZTimeout></tt:PTZConfiguration>"
     "</trt:Profile></trt:GetProfileResponse>"},
    {"GetVideoSources", kMedia, "<trt:GetVideoSources/>",
     "<trt:GetVideoSourcesResponse><trt:VideoSources "
     "token=\"lobby\"><tt:Framerate>25</tt:Framerate><tt:Resolution>"
     "<tt:Width>720</tt:Width><tt:Height>576</tt:Height></tt:Resolution></trt:VideoSources>"
     "<trt:VideoSources token=\"hall\"><tt:Framerate>25</tt:Framerate><tt:Resolution><tt:Width>720</tt:Width>"
     "<tt:Height>576</tt:Height></tt:Resolution></trt:VideoSources></trt:GetVideoSourcesResponse>"},
    {"GetStreamUri", kMedia,
     "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport><tt:Protocol>RTSP"
     "</tt:Protocol></tt:Transport></trt:StreamSetup><trt:ProfileToken>lobby</trt:ProfileToken></"
     "trt:GetStreamUri>",
     "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>rtsp://10.0.0.9:554/lobby?a=1&amp;b=2</tt:Uri>"
     "<tt:InvalidAfterConnect>false</tt:InvalidAfterConnect><tt:InvalidAfterReboot>false</"
     "tt:InvalidAfterReboot>"
     "<tt:Timeout>PT0S</tt:Timeout></trt:MediaUri></trt:GetStreamUriResponse>"},
    {"GetSnapshotUri", kMedia,
     "<trt:GetSnapshotUri><trt:ProfileToken>lobby</trt:ProfileToken></trt:GetSnapshotUri>",
     "<trt:GetSnapshotUriResponse><trt:MediaUri><tt:Uri>http://10.0.0.9/lobby.jpg</tt:Uri>"
     "<tt:InvalidAfterConnect>false</tt:InvalidAfterConnect><tt:InvalidAfterReboot>false</"
     "tt:InvalidAfterReboot>"
     "<tt:Timeout>PT0S</tt:Timeout></trt:MediaUri></trt:GetSnapshotUriResponse>"},
    {"GetNode", kPtz, "<tptz:GetNode><tptz:NodeToken>hall</tptz:NodeToken></tptz:GetNode>",
     "<tptz:GetNodeResponse><tptz:PTZNode token=\"hall\" FixedHomePosition=\"false\" GeoMove=\"false\">"
     "<tt:Name>hall</tt:Name><tt:SupportedPTZSpaces>"
     "<tt:RelativePanTiltTranslationSpace><tt:URI>http://www.onvif.org/ver10/tptz/PanTiltSpaces/"
     "TranslationGenericSpace"
     "</tt:URI><tt:XRange><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></tt:XRange><tt:YRange><tt:Min>-1</tt:Min>"
     "<tt:Max>1</tt:Max></tt:YRange></tt:RelativePanTiltTranslationSpace>"
     "<tt:RelativeZoomTranslationSpace><tt:URI>http://www.onvif.org/ver10/tptz/ZoomSpaces/"
     "TranslationGenericSpace"
     "</tt:URI><tt:XRange><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></tt:XRange></tt:RelativeZoomTranslationSpace>"
     "<tt:ContinuousPanTiltVelocitySpace><tt:URI>http://www.onvif.org/ver10/tptz/PanTiltSpaces/"
     "VelocityGenericSpace"
     "</tt:URI><tt:XRange><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></tt:XRange><tt:YRange><tt:Min>-1</tt:Min>"
     "<tt:Max>1</tt:Max></tt:YRange></tt:ContinuousPanTiltVelocitySpace>"
     "<tt:ContinuousZoomVelocitySpace><tt:URI>http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace"
     "</tt:URI><tt:XRange><tt:Min>-1</tt:Min><tt:Max>1</tt:Max></tt:XRange></tt:ContinuousZoomVelocitySpace>"
     "<tt:PanTiltSpeedSpace><tt:URI>http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace</tt:URI>"
     "<tt:XRange><tt:Min>0</tt:Min><tt:Max>1</tt:Max></tt:XRange></tt:PanTiltSpeedSpace>"
     "<tt:ZoomSpeedSpace><tt:URI>http://www.onvif.org/ver10/tptz/ZoomSpaces/ZoomGenericSpeedSpace</tt:URI>"
     "<tt:XRange><tt:Min>0</tt:Min><tt:Max>1</tt:Max></tt:XRange></tt:ZoomSpeedSpace>"
     "</tt:SupportedPTZSpaces><tt:MaximumNumberOfPresets>99</tt:MaximumNumberOfPresets>"
     "<tt:HomeSupported>false</tt:HomeSupported><tt:AuxiliaryCommands>SwitchA|On</tt:AuxiliaryCommands>"
     "<tt:AuxiliaryCommands>SwitchA|Off</tt:AuxiliaryCommands><tt:AuxiliaryCommands>SwitchB|On"
     "</tt:AuxiliaryCommands><tt:AuxiliaryCommands>SwitchB|Off</tt:AuxiliaryCommands></tptz:PTZNode>"
     "</tptz:GetNodeResponse>"},
    {"GetServiceCapabilitiesOfPtz", kPtz, "<tptz:GetServiceCapabilities/>",
     "<tptz:GetServiceCapabilitiesResponse><tptz:Capabilities EFlip=\"false\" Reverse=\"false\" "
     "GetCompatibleConfigurations=\"false\" MoveStatus=\"true\" StatusPosition=\"false\"/>"
     "</tptz:GetServiceCapabilitiesResponse>"},
    {"GetPresets", kPtz, "<tptz:GetPresets><tptz:ProfileToken>lobby</tptz:ProfileToken></tptz:GetPresets>",
     "<tptz:GetPresetsResponse><tptz:Preset token=\"5\"><tt:Name>door</tt:Name></tptz:Preset>"
     "</tptz:GetPresetsResponse>"},
    {"GetStatusAtRest", kPtz, "<tptz:GetStatus><tptz:ProfileToken>lobby</tptz:ProfileToken></tptz:GetStatus>",
     "<tptz:GetStatusResponse><tptz:PTZStatus><tt:MoveStatus><tt:PanTilt>IDLE</tt:PanTilt><tt:Zoom>IDLE</"
     "tt:Zoom>"
     "</tt:MoveStatus><tt:UtcTime>2026-12-24T17:05:03Z</tt:UtcTime></tptz:PTZStatus></"
     "tptz:GetStatusResponse>"},
    {"ContinuousMove", kPtz,
     "<tptz:ContinuousMove><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:Velocity><tt:PanTilt x=\"1\" "
     "y=\"0\"/>"
     "</tptz:Velocity></tptz:ContinuousMove>",
     "<tptz:ContinuousMoveResponse/>"},
    {"SendAuxiliaryCommand", kPtz,
     "<tptz:SendAuxiliaryCommand><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:AuxiliaryData>SwitchB|On"
     "</tptz:AuxiliaryData></tptz:SendAuxiliaryCommand>",
     "<tptz:SendAuxiliaryCommandResponse><tptz:AuxiliaryResponse>SwitchB|On</tptz:AuxiliaryResponse>"
     "</tptz:SendAuxiliaryCommandResponse>"},
    {"SetPresetWithoutToken", kPtz,
     "<tptz:SetPreset><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:PresetName>gate</tptz:PresetName>"
     "</tptz:SetPreset>",
     "<tptz:SetPresetResponse><tptz:PresetToken>1</tptz:PresetToken></tptz:SetPresetResponse>"},
    {"GetMoveOptions", kImaging,
     "<timg:GetMoveOptions><timg:VideoSourceToken>lobby</timg:VideoSourceToken></timg:GetMoveOptions>",
     "<timg:GetMoveOptionsResponse><timg:MoveOptions><tt:Continuous><tt:Speed><tt:Min>-1</tt:Min><tt:Max>1</"
     "tt:Max>"
     "</tt:Speed></tt:Continuous></timg:MoveOptions></timg:GetMoveOptionsResponse>"},
};

class OnvifGolden : public OnvifServiceTest, public ::testing::WithParamInterface<GoldenCase> {};

// Each golden case is the first request its service gets, with the clock still at its starting
// value. That is what makes replies with a time in them, or with a newly chosen preset number,
// exact.
TEST_P(OnvifGolden, AnswersWithExactlyThisBody) {
    const SoapReply reply = post(GetParam().path, GetParam().request);
    EXPECT_EQ(reply.status, 200);
    // kOpen is turned into a std::string first because two C strings cannot be added with +.
    EXPECT_EQ(reply.body, std::string(kOpen) + GetParam().reply + kClose);
}

INSTANTIATE_TEST_SUITE_P(Operations, OnvifGolden, ::testing::ValuesIn(kGoldenCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- faults ----

struct FaultCase {
    // Becomes the test's name, so it must be unique in the table and free of spaces and
    // punctuation.
    const char *name;
    const char *path;
    // Unlike a golden case this holds the complete request text, because some cases break the
    // envelope itself or put something in front of it.
    std::string body;  // the whole request
    // In this table 400 goes with requests the client got wrong, and 500 with things this device
    // or its configuration does not offer, such as AbsoluteMove or a camera without a stream
    // address.
    int status;
};

// Left open on purpose: it ends inside Velocity, and each case adds its vector and the closing
// tags. That leaves room to put a Timeout after the Velocity. It has to stand before the table,
// which reads it while it is being initialized.
const std::string kMove = "<tptz:ContinuousMove><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:Velocity>";

// Entry by entry this runs in step with kFaultBodies, so a case added or moved here needs the same
// change there. The cases go from the envelope inwards: broken or refused XML first, then unknown
// tokens and values out of range, then operations that are not offered. The last one pads its body
// with 70000 spaces to get past the limit of 65536 bytes.
const FaultCase kFaultCases[] = {
    {"NotXml", kPtz, "<soap:Envelope", 400},
    {"DocumentType", kPtz,
     "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
         envelope("<tptz:GetPresets><tptz:ProfileToken>&x;</tptz:ProfileToken></tptz:GetPresets>"),
     400},
    {"Soap11", kDevice,
     "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><GetScopes "
     "xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/></e:Body></e:Envelope>",
     400},
    {"NoOperation", kDevice, envelope(""), 400},
    {"UnknownProfile", kPtz,
     envelope("<tptz:ContinuousMove><tptz:ProfileToken>garage</tptz:ProfileToken><tptz:Velocity><tt:PanTilt "
              "x=\"1\" "
              "y=\"0\"/></tptz:Velocity></tptz:ContinuousMove>"),
     400},
    {"VelocityOutOfRange", kPtz,
     envelope(kMove + "<tt:PanTilt x=\"1.5\" y=\"0\"/></tptz:Velocity></tptz:ContinuousMove>"), 400},
    {"VelocityNotANumber", kPtz,
     envelope(kMove + "<tt:PanTilt x=\"nan\" y=\"0\"/></tptz:Velocity></tptz:ContinuousMove>"), 400},
    {"VelocityWithoutY", kPtz,
     envelope(kMove + "<tt:PanTilt x=\"0.5\"/></tptz:Velocity></tptz:ContinuousMove>"), 400},
    {"ZoomOutOfRange", kPtz, envelope(kMove + "<tt:Zoom x=\"-2\"/></tptz:Velocity></tptz:ContinuousMove>"),
     400},
    {"FieldOfViewSpace", kPtz,
     envelope(kMove +
              "<tt:PanTilt x=\"0.5\" y=\"0\" "
              "space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocitySpaceDegrees\"/></tptz:Velocity>"
              "</tptz:ContinuousMove>"),
     400},
    {"TimeoutNotADuration", kPtz,
     envelope(kMove + "<tt:PanTilt x=\"1\" y=\"0\"/></tptz:Velocity><tptz:Timeout>soon</tptz:Timeout>"
                      "</tptz:ContinuousMove>"),
     400},
    {"TimeoutZero", kPtz,
     envelope(kMove + "<tt:PanTilt x=\"1\" y=\"0\"/></tptz:Velocity><tptz:Timeout>PT0S</tptz:Timeout>"
                      "</tptz:ContinuousMove>"),
     400},
    {"NoVelocity", kPtz,
     envelope("<tptz:ContinuousMove><tptz:ProfileToken>lobby</tptz:ProfileToken>"
              "</tptz:ContinuousMove>"),
     400},
    {"AbsoluteMove", kPtz,
     envelope(
         "<tptz:AbsoluteMove><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:Position><tt:PanTilt x=\"0\" "
         "y=\"0\"/></tptz:Position></tptz:AbsoluteMove>"),
     500},
    {"GotoHomePosition", kPtz,
     envelope("<tptz:GotoHomePosition><tptz:ProfileToken>lobby</tptz:ProfileToken></tptz:GotoHomePosition>"),
     500},
    {"PresetTokenOutOfRange", kPtz,
     envelope("<tptz:GotoPreset><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:PresetToken>100</"
              "tptz:PresetToken>"
              "</tptz:GotoPreset>"),
     400},
    {"PresetTokenNotANumber", kPtz,
     envelope("<tptz:GotoPreset><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:PresetToken>door"
              "</tptz:PresetToken></tptz:GotoPreset>"),
     400},
    {"PresetNameTaken", kPtz,
     envelope(
         "<tptz:SetPreset><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:PresetName>door</tptz:PresetName>"
         "<tptz:PresetToken>6</tptz:PresetToken></tptz:SetPreset>"),
     400},
    {"RemoveUnnamedPreset", kPtz,
     envelope("<tptz:RemovePreset><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:PresetToken>7</"
              "tptz:PresetToken>"
              "</tptz:RemovePreset>"),
     400},
    {"UnknownAuxiliaryCommand", kPtz,
     envelope("<tptz:SendAuxiliaryCommand><tptz:ProfileToken>lobby</"
              "tptz:ProfileToken><tptz:AuxiliaryData>tt:Wiper|On"
              "</tptz:AuxiliaryData></tptz:SendAuxiliaryCommand>"),
     400},
    {"AbsoluteFocus", kImaging,
     envelope("<timg:Move><timg:VideoSourceToken>lobby</timg:VideoSourceToken><timg:Focus><tt:Absolute>"
              "<tt:Position>0.5</tt:Position></tt:Absolute></timg:Focus></timg:Move>"),
     500},
    {"FocusSpeedOutOfRange", kImaging,
     envelope("<timg:Move><timg:VideoSourceToken>lobby</timg:VideoSourceToken><timg:Focus><tt:Continuous>"
              "<tt:Speed>3</tt:Speed></tt:Continuous></timg:Focus></timg:Move>"),
     400},
    {"NoStreamConfigured", kMedia,
     envelope("<trt:GetStreamUri><trt:ProfileToken>hall</trt:ProfileToken></trt:GetStreamUri>"), 500},
    {"UnknownService", kDevice,
     envelope("<tev:GetEventProperties xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\"/>"), 500},
    {"BodyOverTheLimit", kPtz, envelope("<tptz:GetNodes/>" + std::string(70000, ' ')), 400},
};

// The end of each case's Code and its Reason, as written.
const char *const kFaultBodies[] = {
    nullptr,  // NotXml: the parser's words
    "<s:Value>s:Sender</s:Value><s:Subcode><s:Value>ter:InvalidArgVal</s:Value></s:Subcode></"
    "s:Code><s:Reason><s:Text "
    "xml:lang=\"en\">a document type declaration is not accepted</s:Text>",
    "<s:Value>s:Sender</s:Value><s:Subcode><s:Value>ter:InvalidArgVal</s:Value></s:Subcode></"
    "s:Code><s:Reason><s:Text "
    "xml:lang=\"en\">SOAP 1.1 is not spoken here; send SOAP 1.2</s:Text>",
    "<s:Value>s:Sender</s:Value><s:Subcode><s:Value>ter:InvalidArgVal</s:Value></s:Subcode></"
    "s:Code><s:Reason><s:Text "
    "xml:lang=\"en\">the envelope holds no operation</s:Text>",
    "<s:Value>ter:NoProfile</s:Value></s:Subcode></s:Subcode></s:Code><s:Reason><s:Text xml:lang=\"en\">no "
    "ProfileToken &apos;garage&apos;</s:Text>",
    "<s:Value>s:Sender</s:Value><s:Subcode><s:Value>ter:InvalidArgVal</s:Value></s:Subcode></"
    "s:Code><s:Reason><s:Text "
    "xml:lang=\"en\">PanTilt x 1.5 is outside -1 to 1</s:Text>",
    "PanTilt x: not a number</s:Text>",
    "PanTilt y: not a number</s:Text>",
    "Zoom x -2 is outside -1 to 1</s:Text>",
    "PanTilt: the space &apos;http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocitySpaceDegre...&apos; is "
    "not "
    "supported; use http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace</s:Text>",
    "Timeout &apos;soon&apos; is no positive duration</s:Text>",
    "Timeout &apos;PT0S&apos; is no positive duration</s:Text>",
    "ContinuousMove: Velocity is missing</s:Text>",
    "<s:Value>s:Receiver</s:Value><s:Subcode><s:Value>ter:ActionNotSupported</s:Value></s:Subcode></"
    "s:Code><s:Reason>"
    "<s:Text xml:lang=\"en\">AbsoluteMove is not supported by this device</s:Text>",
    "GotoHomePosition is not supported by this device</s:Text>",
    "<s:Value>ter:NoToken</s:Value></s:Subcode></s:Subcode></s:Code><s:Reason><s:Text "
    "xml:lang=\"en\">GotoPreset: "
    "PresetToken &apos;100&apos; is not a number from 1 to 99</s:Text>",
    "GotoPreset: PresetToken &apos;door&apos; is not a number from 1 to 99</s:Text>",
    "<s:Value>ter:PresetExist</s:Value></s:Subcode></s:Subcode></s:Code><s:Reason><s:Text "
    "xml:lang=\"en\">preset 5 "
    "is named &apos;door&apos;</s:Text>",
    "<s:Value>ter:NoToken</s:Value></s:Subcode></s:Subcode></s:Code><s:Reason><s:Text xml:lang=\"en\">preset "
    "7 has "
    "no name to remove</s:Text>",
    "AuxiliaryData &apos;tt:Wiper|On&apos; is none of SwitchA|On, SwitchA|Off, SwitchB|On, "
    "SwitchB|Off</s:Text>",
    "absolute and relative focus (this camera&apos;s focus has no position) is not supported by this "
    "device</s:Text>",
    "Move: Speed &apos;3&apos; is no number from -1 to 1</s:Text>",
    "<s:Value>s:Receiver</s:Value><s:Subcode><s:Value>ter:ActionNotSupported</s:Value></s:Subcode></"
    "s:Code><s:Reason>"
    "<s:Text xml:lang=\"en\">camera hall has no stream address in the configuration file</s:Text>",
    "GetEventProperties of &apos;http://www.onvif.org/ver10/events/wsdl&apos; is not supported by this "
    "device</s:Text>",
    "the body is longer than 65536 bytes</s:Text>",
};

// Catches a case added to only one of the two tables. It compares lengths alone, so two entries in
// a different order still compile and show up as failing tests.
static_assert(sizeof kFaultBodies / sizeof kFaultBodies[0] == sizeof kFaultCases / sizeof kFaultCases[0]);

// The parameter is an index and not a case, because one number has to select from both kFaultCases
// and kFaultBodies.
class OnvifFaults : public OnvifServiceTest, public ::testing::WithParamInterface<std::size_t> {};

// Checks two things for each bad request: that the reply is a well-formed fault with the right
// reason, and that nothing else happened. No frame was sent, nobody became owner of the camera,
// and the presets read as before. The second half guards against a service that starts to act
// before it has checked the whole request.
TEST_P(OnvifFaults, AnswerWithTheFaultAndChangeNothing) {
    const FaultCase &c = kFaultCases[GetParam()];
    // The body goes in as it stands; post would wrap it in a second envelope.
    const SoapReply reply = service_.handle(request(c.path, c.body));
    EXPECT_EQ(reply.status, c.status);
    // rfind with start position 0 can match only at the beginning, so this asks whether the reply
    // starts with the text, without searching the rest of it.
    EXPECT_EQ(reply.body.rfind(std::string(kOpen) + "<s:Fault><s:Code>", 0), 0u) << reply.body;
    // The reply must also close properly after the Reason; the wording between the two ends is
    // checked separately.
    EXPECT_NE(reply.body.find("</s:Reason></s:Fault>" + std::string(kClose)), std::string::npos)
        << reply.body;
    // A null entry skips the wording check, as for NotXml, whose reason comes from the XML parser
    // and could change with it.
    if (kFaultBodies[GetParam()] != nullptr) {
        EXPECT_NE(reply.body.find(kFaultBodies[GetParam()]), std::string::npos) << reply.body;
    }
    // Without moving the clock first, a frame that was merely waiting to be sent would go
    // unnoticed by the next check.
    settle();
    EXPECT_TRUE(line_.frames.empty());
    // Camera 0 is the lobby, which most cases address, and owner 0 means that no client holds it.
    // A refused move must not leave the sender in control.
    EXPECT_EQ(fleet_.owner(0, Motion::kPanTiltZoom), 0u);
    // The presets are as they were.
    EXPECT_EQ(
        post(kPtz, "<tptz:GetPresets><tptz:ProfileToken>lobby</tptz:ProfileToken></tptz:GetPresets>").body,
        std::string(kOpen) + kGoldenCases[12].reply + kClose);
}

// The range ends at the number of cases, so new ones are picked up without a change here. The
// index is turned back into the case's name to keep the test output readable.
INSTANTIATE_TEST_SUITE_P(Requests, OnvifFaults,
                         ::testing::Range<std::size_t>(0, sizeof kFaultCases / sizeof kFaultCases[0]),
                         [](const auto &info) { return std::string(kFaultCases[info.param].name); });

// The table of faults searches only for parts of a reply; this one pins every byte once, including
// the nesting where the specific code NoEntity sits inside the general InvalidArgVal. It also
// shows that quotes around a client's text come back escaped.
TEST_F(OnvifServiceTest, AWholeFaultAsWritten) {
    const SoapReply reply =
        post(kPtz, "<tptz:GetNode><tptz:NodeToken>garage</tptz:NodeToken></tptz:GetNode>");
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body,
              std::string(kOpen) +
                  "<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>ter:InvalidArgVal"
                  "</s:Value><s:Subcode><s:Value>ter:NoEntity</s:Value></s:Subcode></s:Subcode></s:Code>"
                  "<s:Reason><s:Text xml:lang=\"en\">no NodeToken &apos;garage&apos;</s:Text></s:Reason>"
                  "</s:Fault>" +
                  kClose);
}

// The body is a valid operation, so the path alone decides. An unknown path gives 404 and not a
// SOAP fault of status 400 or 500.
TEST_F(OnvifServiceTest, OnlyItsOwnPathsAreServices) {
    EXPECT_EQ(service_.handle(request("/onvif/events_service", envelope("<tds:GetScopes/>"))).status, 404);
    EXPECT_EQ(service_.handle(request("/", envelope("<tds:GetScopes/>"))).status, 404);
}

// ---- velocities and requests as frames ----

struct FramesCase {
    const char *name;
    const char *path;
    std::string request;
    // The complete list expected on the wire, in order. An empty list is a check of its own: the
    // request succeeds and must send nothing.
    std::vector<Bytes> frames;
};

// Puts its argument between the Velocity tags without looking at it. The timeout cases make use of
// that: they close Velocity early, add a Timeout, and open a second Velocity for the closing tag
// added here. That second one stays empty, and the tests expect the first to be used.
std::string move(const std::string &vectors) {
    return "<tptz:ContinuousMove><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:Velocity>" + vectors +
           "</tptz:Velocity></tptz:ContinuousMove>";
}

// The velocity cases show how a range of -1 to 1 falls onto a few fixed speeds. For pan, 1 gives
// 0x16, 0.75 and 0.5 both give 0x14, 0.25 gives 0x12, and 0.1 and 0.01 both give 0x10. Zoom gives
// 0x03 for 0.75, 0x02 for 0.5, 0x01 for 0.3 and 0x00 for 0.1. The sign selects the direction frame
// and does not change the speed.
const FramesCase kFramesCases[] = {
    {"PanFull", kPtz, move("<tt:PanTilt x=\"1\" y=\"0\"/>"), {kPanEast16}},
    {"PanThreeQuarters", kPtz, move("<tt:PanTilt x=\"0.75\" y=\"0\"/>"), {kPanEast14}},
    {"PanHalf", kPtz, move("<tt:PanTilt x=\"0.5\" y=\"0\"/>"), {kPanEast14}},
    {"PanQuarter", kPtz, move("<tt:PanTilt x=\"0.25\" y=\"0\"/>"), {kPanEast12}},
    {"PanTenth", kPtz, move("<tt:PanTilt x=\"0.1\" y=\"0\"/>"), {kPanEast10}},
    {"PanHundredth", kPtz, move("<tt:PanTilt x=\"0.01\" y=\"0\"/>"), {kPanEast10}},
    {"PanFullLeft", kPtz, move("<tt:PanTilt x=\"-1\" y=\"0\"/>"), {kPanWest16}},
    {"TiltFullUp", kPtz, move("<tt:PanTilt x=\"0\" y=\"1\"/>"), {kTiltNorth1E}},
    {"TiltQuarterUp", kPtz, move("<tt:PanTilt x=\"0\" y=\"0.25\"/>"), {kTiltNorth18}},
    {"TiltTenthUp", kPtz, move("<tt:PanTilt x=\"0\" y=\"0.1\"/>"), {kTiltNorth16}},
    {"TiltHalfDown", kPtz, move("<tt:PanTilt x=\"0\" y=\"-0.5\"/>"), {kTiltSouth1A}},
    {"ZoomFullIn", kPtz, move("<tt:Zoom x=\"1\"/>"), {kZoomIn03}},
    {"ZoomThreeQuartersIn", kPtz, move("<tt:Zoom x=\"0.75\"/>"), {kZoomIn03}},
    {"TiltThreeQuartersUp",
     kPtz,
     move("<tt:PanTilt x=\"0\" y=\"0.75\"/>"),
     {Bytes{0xB1, 0x01, 0x03, 0x83, 0x45, 0x03, 0x1A} /* tilt NORTH, speed 0x1A */}},
    {"ZoomThirdIn", kPtz, move("<tt:Zoom x=\"0.3\"/>"), {kZoomIn01}},
    {"ZoomTenthIn", kPtz, move("<tt:Zoom x=\"0.1\"/>"), {kZoomIn00}},
    {"ZoomHalfOut", kPtz, move("<tt:Zoom x=\"-0.5\"/>"), {kZoomOut02}},
    // One direction at a time on this camera: pan before tilt, both before zoom.
    {"PanAndTiltPansOnly", kPtz, move("<tt:PanTilt x=\"1\" y=\"1\"/>"), {kPanEast16}},
    {"PanAndZoomPansOnly", kPtz, move("<tt:PanTilt x=\"-1\" y=\"0\"/><tt:Zoom x=\"1\"/>"), {kPanWest16}},
    {"AllZeroSendsNothingAtRest", kPtz, move("<tt:PanTilt x=\"0\" y=\"0\"/><tt:Zoom x=\"0\"/>"), {}},
    {"GotoPreset",
     kPtz,
     "<tptz:GotoPreset><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:PresetToken>5</tptz:PresetToken>"
     "</tptz:GotoPreset>",
     {kPreset1No5}},
    {"SetPreset",
     kPtz,
     "<tptz:SetPreset><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:PresetToken>5</tptz:PresetToken>"
     "</tptz:SetPreset>",
     {kPreset2No5}},
    {"SetPresetNewName",
     kPtz,
     "<tptz:SetPreset><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:PresetName>gate</tptz:PresetName>"
     "</tptz:SetPreset>",
     {kPreset2No1}},
    {"GotoPresetOfHallWithItsOwnRecall",
     kPtz,
     "<tptz:GotoPreset><tptz:ProfileToken>hall</tptz:ProfileToken><tptz:PresetToken>7</tptz:PresetToken>"
     "</tptz:GotoPreset>",
     {kHallPreset2No7}},
    {"SetPresetOfHallWithItsOwnStore",
     kPtz,
     "<tptz:SetPreset><tptz:ProfileToken>hall</tptz:ProfileToken><tptz:PresetToken>7</tptz:PresetToken>"
     "</tptz:SetPreset>",
     {kHallPreset1No7}},
    {"RemovePresetSendsNothing",
     kPtz,
     "<tptz:RemovePreset><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:PresetToken>5</tptz:PresetToken>"
     "</tptz:RemovePreset>",
     {}},
    {"SwitchAOn",
     kPtz,
     "<tptz:SendAuxiliaryCommand><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:AuxiliaryData>SwitchA|On"
     "</tptz:AuxiliaryData></tptz:SendAuxiliaryCommand>",
     {kSwitchA}},
    {"SwitchBOff",
     kPtz,
     "<tptz:SendAuxiliaryCommand><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:AuxiliaryData>SwitchB|Off"
     "</tptz:AuxiliaryData></tptz:SendAuxiliaryCommand>",
     {kSwitchBOff}},
    {"FocusFar",
     kImaging,
     "<timg:Move><timg:VideoSourceToken>lobby</timg:VideoSourceToken><timg:Focus><tt:Continuous><tt:Speed>1"
     "</tt:Speed></tt:Continuous></timg:Focus></timg:Move>",
     {kLensAPositive03}},
    {"FocusNearSlowly",
     kImaging,
     "<timg:Move><timg:VideoSourceToken>lobby</"
     "timg:VideoSourceToken><timg:Focus><tt:Continuous><tt:Speed>-0.3"
     "</tt:Speed></tt:Continuous></timg:Focus></timg:Move>",
     {kLensANegative01}},
    {"RelativeMoveRight",
     kPtz,
     "<tptz:RelativeMove><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:Translation><tt:PanTilt x=\"0.5\" "
     "y=\"0\"/></tptz:Translation></tptz:RelativeMove>",
     {kPanEast14}},
};

class OnvifFrames : public OnvifServiceTest, public ::testing::WithParamInterface<FramesCase> {};

// The status alone would not show that part of a request was dropped: PanAndTiltPansOnly answers
// 200 although only the pan is sent. So the frames are compared as a whole list, which also rules
// out extra ones.
TEST_P(OnvifFrames, PutExactlyTheseFramesOnTheWire) {
    const SoapReply reply = post(GetParam().path, GetParam().request);
    EXPECT_EQ(reply.status, 200) << reply.body;
    // Gives the scheduler time to send anything it still holds back, so an unwanted second frame
    // would be in the list by now. It is well short of the shortest hold that a case here can
    // have, so no stop frame gets mixed in.
    settle();
    EXPECT_EQ(line_.frames, GetParam().frames);
}

INSTANTIATE_TEST_SUITE_P(Requests, OnvifFrames, ::testing::ValuesIn(kFramesCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Timeouts, stops and emulated relative moves on the fake clock ----

struct HoldCase {
    const char *name;
    std::string request;
    // The test looks 50 ms before this time and 250 ms after it, so the stop has to fall between
    // those two points. The value must be more than 50 ms, or the first look would come before the
    // request.
    std::chrono::milliseconds stopsAfter;  // from the request
    // The one frame expected while the hold lasts.
    Bytes drive;
    // What must follow the drive frame once the hold has run out, and nothing beyond it.
    std::vector<Bytes> stops;
};

// A relative move is played as a timed drive whose length in seconds is distance divided by speed.
// Half the range at the default speed of 0.5 takes 1 s, and a tenth at full speed 100 ms. A whole
// range at 0.05 would need 20 s and is cut to 10 s. Continuous moves use their Timeout instead,
// with 5 s when it is missing and one minute at most, so PT10M ends after 60 s.
const HoldCase kHoldCases[] = {
    {"TimeoutTwoSeconds",
     move("<tt:PanTilt x=\"1\" y=\"0\"/></tptz:Velocity><tptz:Timeout>PT2S</tptz:Timeout><tptz:Velocity>"),
     2000ms,
     kPanEast16,
     {kPanStop}},
    {"TimeoutHalfSecond",
     move("<tt:PanTilt x=\"1\" y=\"0\"/></tptz:Velocity><tptz:Timeout>PT0.5S</tptz:Timeout><tptz:Velocity>"),
     500ms,
     kPanEast16,
     {kPanStop}},
    {"NoTimeoutHoldsFiveSeconds", move("<tt:Zoom x=\"1\"/>"), 5000ms, kZoomIn03, {kZoomStop}},
    {"ALongTimeoutIsCutToAMinute",
     move("<tt:PanTilt x=\"0\" y=\"1\"/></tptz:Velocity><tptz:Timeout>PT10M</tptz:Timeout><tptz:Velocity>"),
     60000ms,
     kTiltNorth1E,
     {kTiltStop}},
    {"RelativeHalfAtTheDefaultSpeed",
     "<tptz:RelativeMove><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:Translation><tt:PanTilt x=\"0.5\" "
     "y=\"0\"/></tptz:Translation></tptz:RelativeMove>",
     1000ms,
     kPanEast14,
     {kPanStop}},
    {"RelativeTenthAtFullSpeed",
     "<tptz:RelativeMove><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:Translation><tt:PanTilt x=\"0.1\" "
     "y=\"0\"/></tptz:Translation><tptz:Speed><tt:PanTilt x=\"1\" y=\"1\"/></tptz:Speed></tptz:RelativeMove>",
     100ms,
     kPanEast16,
     {kPanStop}},
    {"RelativeZoom",
     "<tptz:RelativeMove><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:Translation><tt:Zoom x=\"1\"/>"
     "</tptz:Translation><tptz:Speed><tt:Zoom x=\"1\"/></tptz:Speed></tptz:RelativeMove>",
     1000ms,
     kZoomIn03,
     {kZoomStop}},
    {"RelativeSlowAndFarIsCutToTenSeconds",
     "<tptz:RelativeMove><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:Translation><tt:PanTilt x=\"-1\" "
     "y=\"0\"/></tptz:Translation><tptz:Speed><tt:PanTilt x=\"0.05\" "
     "y=\"0.05\"/></tptz:Speed></tptz:RelativeMove>",
     10000ms,
     Bytes{0xB1, 0x01, 0x03, 0x83, 0x45, 0x01, 0x10} /* pan WEST, speed 0x10 */,
     {kPanStop}},
    {"FocusHoldsFiveSeconds",
     "<timg:Move><timg:VideoSourceToken>lobby</timg:VideoSourceToken><timg:Focus><tt:Continuous><tt:Speed>1"
     "</tt:Speed></tt:Continuous></timg:Focus></timg:Move>",
     5000ms,
     kLensAPositive03,
     {kLensAStop}},
};

class OnvifHolds : public OnvifServiceTest, public ::testing::WithParamInterface<HoldCase> {};

// Plays a drive from request to automatic stop without a second request. A client that vanishes in
// mid-move must not leave the camera running, and this is the test of that for moves, zoom and
// focus.
TEST_P(OnvifHolds, StopTheCameraWhenTheyRunOut) {
    // The prefix in the operation tells the service: focus requests use "timg:", all the others
    // here go to the PTZ path. Only the operation is searched, not the envelope, which declares
    // that prefix for every request.
    const char *path = GetParam().request.find("timg:") != std::string::npos ? kImaging : kPtz;
    ASSERT_EQ(post(path, GetParam().request).status, 200);
    // Stops just short of the end, so a hold that runs out too early fails here. For the 100 ms
    // case this leaves 50 ms, in which the drive frame must already be out.
    timers_.advance(GetParam().stopsAfter - 50ms);
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{GetParam().drive}));
    // Now 250 ms past the end of the hold, which leaves the scheduler time to send the stop.
    timers_.advance(300ms);
    std::vector<Bytes> expected = {GetParam().drive};
    expected.insert(expected.end(), GetParam().stops.begin(), GetParam().stops.end());
    EXPECT_EQ(line_.frames, expected);
    // The log line shows that the hold ending caused the stop, and names the client and the
    // camera.
    EXPECT_NE(log_.str().find("serve: the hold of onvif 127.0.0.1 ran out: stopping lobby"),
              std::string::npos)
        << log_.str();
}

INSTANTIATE_TEST_SUITE_P(Moves, OnvifHolds, ::testing::ValuesIn(kHoldCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A second move replaces the first one's deadline instead of running beside it. The first would
// end at 2.0 s and the second, sent at 1.5 s, ends at 3.5 s. The looks at 2.5 s and 3.7 s fall on
// either side of the new end, so a leftover timer of the first move would show as an early
// kPanStop.
TEST_F(OnvifServiceTest, ARenewedMoveHoldsFromItsOwnTimeout) {
    const std::string request =
        move("<tt:PanTilt x=\"1\" y=\"0\"/></tptz:Velocity><tptz:Timeout>PT2S</tptz:Timeout><tptz:Velocity>");
    ASSERT_EQ(post(kPtz, request).status, 200);
    timers_.advance(1500ms);
    ASSERT_EQ(post(kPtz, request).status, 200);
    // Past the first deadline by half a second. The repeated request has put the same frame on the
    // wire again, and no stop has been sent.
    timers_.advance(1000ms);  // 2.5 s after the first; the camera is told again
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{kPanEast16, kPanEast16}));
    timers_.advance(1200ms);  // 2.2 s after the second
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{kPanEast16, kPanEast16, kPanStop}));
}

// Follows one zoom through a partial and a full stop, asking for the status in between. The status
// has to be right for each axis: while only the zoom runs, PanTilt stays IDLE.
TEST_F(OnvifServiceTest, StopStopsAtOnceAndStatusFollows) {
    const std::string status =
        "<tptz:GetStatus><tptz:ProfileToken>lobby</tptz:ProfileToken></tptz:GetStatus>";
    ASSERT_EQ(post(kPtz, move("<tt:Zoom x=\"1\"/>")).status, 200);
    settle();
    EXPECT_NE(post(kPtz, status).body.find("<tt:PanTilt>IDLE</tt:PanTilt><tt:Zoom>MOVING</tt:Zoom>"),
              std::string::npos);
    // Pan/tilt only: the zoom was not asked to stop and keeps going.
    ASSERT_EQ(post(kPtz,
                   "<tptz:Stop><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:PanTilt>true</tptz:PanTilt>"
                   "<tptz:Zoom>false</tptz:Zoom></tptz:Stop>")
                  .status,
              200);
    settle();
    // The partial stop produces no stop frame. The camera is told to zoom again, which is why the
    // same frame stands twice.
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{kZoomIn03, kZoomIn03}));
    EXPECT_NE(post(kPtz, status).body.find("<tt:PanTilt>IDLE</tt:PanTilt><tt:Zoom>MOVING</tt:Zoom>"),
              std::string::npos);
    // With neither PanTilt nor Zoom named, Stop means both axes, and so the zoom ends now.
    ASSERT_EQ(post(kPtz, "<tptz:Stop><tptz:ProfileToken>lobby</tptz:ProfileToken></tptz:Stop>").status, 200);
    settle();
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{kZoomIn03, kZoomIn03, kZoomStop}));
    EXPECT_NE(post(kPtz, status).body.find("<tt:PanTilt>IDLE</tt:PanTilt><tt:Zoom>IDLE</tt:Zoom>"),
              std::string::npos);
}

// The mirror image of the partial stop above, with one difference: the clock does not move between
// move and stop, so the stop arrives while the first frame is still unanswered.
TEST_F(OnvifServiceTest, StopOfZoomAloneLeavesThePanGoing) {
    ASSERT_EQ(post(kPtz, move("<tt:PanTilt x=\"1\" y=\"0\"/>")).status, 200);
    ASSERT_EQ(post(kPtz,
                   "<tptz:Stop><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:PanTilt>false</tptz:PanTilt>"
                   "<tptz:Zoom>true</tptz:Zoom></tptz:Stop>")
                  .status,
              200);
    settle();
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{kPanEast16, kPanEast16}));
    // The client still owns the lobby. Stopping an axis that was not moving must not end its hold
    // on the camera while the pan goes on.
    EXPECT_NE(fleet_.owner(0, Motion::kPanTiltZoom), 0u);
}

// A vector left out of the Velocity means "leave this axis alone", while a vector of zero means
// "stop it". The zoom-only move therefore keeps the pan running, and only the explicit PanTilt of
// 0, 0 ends it. The zoom frame never appears in the expected lists, as the camera takes one
// direction at a time and the pan comes first.
TEST_F(OnvifServiceTest, AMoveWithOnlyZoomLeavesThePanGoing) {
    ASSERT_EQ(post(kPtz, move("<tt:PanTilt x=\"1\" y=\"0\"/>")).status, 200);
    ASSERT_EQ(post(kPtz, move("<tt:Zoom x=\"-0.5\"/>")).status, 200);
    settle();
    // The zoom waits while the camera pans: the pan is told again.
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{kPanEast16, kPanEast16}));
    ASSERT_EQ(post(kPtz, move("<tt:PanTilt x=\"0\" y=\"0\"/>")).status, 200);
    settle();
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{kPanEast16, kPanEast16, kPanStop}));
}

// Move and Stop follow each other without a turn of the clock. Both frames must still reach the
// line in that order: the stop may neither overtake the move nor cancel it before it is sent.
TEST_F(OnvifServiceTest, ImagingStopStopsTheFocus) {
    ASSERT_EQ(
        post(kImaging,
             "<timg:Move><timg:VideoSourceToken>lobby</timg:VideoSourceToken><timg:Focus><tt:Continuous>"
             "<tt:Speed>1</tt:Speed></tt:Continuous></timg:Focus></timg:Move>")
            .status,
        200);
    ASSERT_EQ(
        post(kImaging, "<timg:Stop><timg:VideoSourceToken>lobby</timg:VideoSourceToken></timg:Stop>").status,
        200);
    settle();
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{kLensAPositive03, kLensAStop}));
}

// The status covers motion that did not come through ONVIF. Compare the status test for ONVIF's
// own zoom, where PanTilt reads IDLE: for another client's drive both axes read MOVING, although
// the only frame sent is a zoom. The Stop that follows also has to work without ONVIF owning the
// camera beforehand.
TEST_F(OnvifServiceTest, AnotherClientsMotionShowsAsMoving) {
    const ClientId operatorA = fleet_.join("operator A");
    // The drive goes straight to the fleet for camera 0, the lobby. The status is asked before the
    // clock moves, so it must come from what the fleet was told and not from the line's answer.
    ASSERT_TRUE(fleet_.act(operatorA, 0, driveIntent(0, 0, 2400)));
    EXPECT_NE(post(kPtz, "<tptz:GetStatus><tptz:ProfileToken>lobby</tptz:ProfileToken></tptz:GetStatus>")
                  .body.find("<tt:PanTilt>MOVING</tt:PanTilt><tt:Zoom>MOVING</tt:Zoom>"),
              std::string::npos);
    // ONVIF's Stop takes the camera over and stops it.
    ASSERT_EQ(post(kPtz, "<tptz:Stop><tptz:ProfileToken>lobby</tptz:ProfileToken></tptz:Stop>").status, 200);
    settle();
    // A single stop frame is enough, with none for pan or tilt, which were not running.
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{kZoomIn03, kZoomStop}));
}

// Covers two details beside the bookkeeping. The name is sent with an escaped ampersand and must
// come back escaped once, so the service has to decode it on the way in and encode it on the way
// out. The tokens also come in numeric order: 5 stands before 12, where sorting them as text would
// put 12 first.
TEST_F(OnvifServiceTest, PresetsSetAndRemovedShowInGetPresets) {
    const std::string get = "<tptz:GetPresets><tptz:ProfileToken>lobby</tptz:ProfileToken></tptz:GetPresets>";
    ASSERT_EQ(
        post(kPtz,
             "<tptz:SetPreset><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:PresetName>gate &amp; yard"
             "</tptz:PresetName><tptz:PresetToken>12</tptz:PresetToken></tptz:SetPreset>")
            .status,
        200);
    EXPECT_EQ(post(kPtz, get).body,
              std::string(kOpen) +
                  "<tptz:GetPresetsResponse><tptz:Preset token=\"5\"><tt:Name>door</tt:Name>"
                  "</tptz:Preset><tptz:Preset token=\"12\"><tt:Name>gate &amp; yard</tt:Name>"
                  "</tptz:Preset></tptz:GetPresetsResponse>" +
                  kClose);
    ASSERT_EQ(post(kPtz,
                   "<tptz:RemovePreset><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:PresetToken>5"
                   "</tptz:PresetToken></tptz:RemovePreset>")
                  .status,
              200);
    EXPECT_EQ(post(kPtz, get).body,
              std::string(kOpen) +
                  "<tptz:GetPresetsResponse><tptz:Preset token=\"12\"><tt:Name>gate &amp; yard"
                  "</tt:Name></tptz:Preset></tptz:GetPresetsResponse>" +
                  kClose);
}

// A reload: lobby's presets from the file again (the one set here goes),
// hall gone from the profiles, porch added with its presets.
TEST_F(OnvifServiceTest, AReloadedCameraListAndItsPresetsAreServed) {
    // Returns the whole reply and not just its body, because for the hall only the status is of
    // interest.
    const auto presetsOf = [this](const std::string &camera) {
        return post(kPtz, "<tptz:GetPresets><tptz:ProfileToken>" + camera +
                              "</tptz:ProfileToken></tptz:GetPresets>");
    };
    // This preset exists only at run time. It has to be gone after the reload, which shows that
    // the new list replaces the presets and is not merged into them.
    ASSERT_EQ(post(kPtz,
                   "<tptz:SetPreset><tptz:ProfileToken>lobby</tptz:ProfileToken><tptz:PresetName>yard"
                   "</tptz:PresetName><tptz:PresetToken>12</tptz:PresetToken></tptz:SetPreset>")
                  .status,
              200);
    // Starting from the original list keeps the lobby's name and address, so it counts as the same
    // camera with new presets. The second entry gets both a new name and a new address and takes
    // the hall's place.
    std::vector<CameraConfig> cameras = twoCameras();
    cameras[0].presets = {{"desk", 7}};
    cameras[1].name = "porch";
    cameras[1].address = 5;
    cameras[1].presets = {{"gate", 9}};
    // Only the fleet is told. The service must pick up the new cameras from it on the next
    // request, without keeping a list of its own from before.
    fleet_.reload(cameras);
    EXPECT_EQ(presetsOf("lobby").body, std::string(kOpen) +
                                           "<tptz:GetPresetsResponse><tptz:Preset token=\"7\"><tt:Name>desk"
                                           "</tt:Name></tptz:Preset></tptz:GetPresetsResponse>" +
                                           kClose);
    EXPECT_EQ(presetsOf("porch").body, std::string(kOpen) +
                                           "<tptz:GetPresetsResponse><tptz:Preset token=\"9\"><tt:Name>gate"
                                           "</tt:Name></tptz:Preset></tptz:GetPresetsResponse>" +
                                           kClose);
    // A token of a camera that has gone is an error, not an empty list of presets.
    EXPECT_NE(presetsOf("hall").status, 200);
    const std::string profiles = post(kMedia, "<trt:GetProfiles/>").body;
    EXPECT_NE(profiles.find("token=\"porch\""), std::string::npos) << profiles;
    EXPECT_EQ(profiles.find("token=\"hall\""), std::string::npos) << profiles;
}

// The clock has not moved when leaveAll comes, so the pan is barely under way. Its stop must still
// get to the line after it, and well before the 5 s hold would have ended the move.
TEST_F(OnvifServiceTest, LeavingStopsWhatTheClientsSetGoing) {
    ASSERT_EQ(post(kPtz, move("<tt:PanTilt x=\"1\" y=\"0\"/>")).status, 200);
    service_.leaveAll("serve is ending");
    settle();
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{kPanEast16, kPanStop}));
}

// ---- the UsernameToken at the door ----

std::string token(const char *user, const char *digest, const char *nonce, const char *created) {
    // The first piece is made a std::string so that the C strings after it can be appended with +.
    return std::string(
               "<wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
               "oasis-200401-wss-wssecurity-secext-1.0.xsd\" xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/"
               "01/oasis-200401-wss-wssecurity-utility-1.0.xsd\"><wsse:UsernameToken><wsse:Username>") +
           user +
           "</wsse:Username><wsse:Password Type=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
           digest +
           "</wsse:Password><wsse:Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
           "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
           nonce + "</wsse:Nonce><wsu:Created>" + created +
           "</wsu:Created></wsse:UsernameToken></wsse:Security>";
}

class OnvifAuthenticated : public OnvifServiceTest {
protected:
    // One configured user is enough to turn the check on. The digests in the tests below were
    // worked out for this user's password and stop matching if it is changed.
    OnvifAuthenticated() : OnvifServiceTest(Users{{"admin", "secret"}}) {}
};

// Only the start of the fault's code. Each test looks for the reason separately, so a refusal for
// the wrong reason does not pass.
const std::string kNotAuthorized =
    "<s:Value>s:Sender</s:Value><s:Subcode><s:Value>ter:NotAuthorized</s:Value>";
// A request that would visibly move the camera if it got through, so an empty list of frames
// proves that it was refused.
const std::string kPanRight = move("<tt:PanTilt x=\"1\" y=\"0\"/>");

// A token's Created has to be close to the server's time, so a client must be able to ask for that
// time before it can build a valid token. This operation thus works without credentials even when
// users are configured.
TEST_F(OnvifAuthenticated, TheClockIsOpenToAll) {
    EXPECT_EQ(post(kDevice, "<tds:GetSystemDateAndTime/>").status, 200);
}

// Sends a valid token, stops the camera with a second one, then sends the first again. Created is
// 3 s behind the starting clock, so the token is still fresh at the end and only its used Nonce
// can be the reason for the refusal.
TEST_F(OnvifAuthenticated, AGoodDigestMovesTheCameraOnceAndItsReplayIsRefused) {
    const std::string good =
        token("admin", "6ifQBCDUBDW9qxVCT8OODXiQGak=", "MDEyMzQ1Njc4OWFiY2RlZg==", "2026-12-24T17:05:00Z");
    EXPECT_EQ(post(kPtz, kPanRight, good).status, 200);
    settle();
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{kPanEast16}));
    // The stop carries a Nonce and digest of its own, since the first token is used up. It also
    // ends the pan, so a replay that got through would add a new frame after the stop.
    ASSERT_EQ(post(kPtz, "<tptz:Stop><tptz:ProfileToken>lobby</tptz:ProfileToken></tptz:Stop>",
                   token("admin",
                         "mebrLq+xCW1fnAnYBEDF6d4umKs=", "ZmVkY2JhOTg3NjU0MzIxMA==", "2026-12-24T17:05:00Z"))
                  .status,
              200);
    // A refused token answers with a fault of status 400. Status 401 and its challenge are for
    // requests that bring no token at all.
    const SoapReply replayed = post(kPtz, kPanRight, good);
    EXPECT_EQ(replayed.status, 400);
    EXPECT_NE(replayed.body.find(kNotAuthorized), std::string::npos);
    EXPECT_NE(replayed.body.find("Sender not authorized: the Nonce was used before"), std::string::npos);
    settle();
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{kPanEast16, kPanStop}));
}

struct RefusedTokenCase {
    const char *name;
    std::string header;
    const char *why;
};

// The first digest is the one that the replay test uses with a different Nonce, so this also shows
// that a digest is tied to its Nonce. In the second case Created is 16:59:00 against a clock of
// 17:05:03: 6 minutes and 3 seconds apart, past the limit of 5.
const RefusedTokenCase kRefusedTokenCases[] = {
    {"WrongPassword",
     token("admin", "mebrLq+xCW1fnAnYBEDF6d4umKs=", "MDEyMzQ1Njc4OWFiY2RlZg==", "2026-12-24T17:05:00Z"),
     "wrong user or password"},
    {"Stale",
     token("admin", "+KcrJawAb8srfGSxpBbAVvms1D0=", "MDEyMzQ1Njc4OWFiY2RlZg==", "2026-12-24T16:59:00Z"),
     "Created is more than 5 minutes away from this server&apos;s clock"},
};

class OnvifRefusedTokens : public OnvifAuthenticated,
                           public ::testing::WithParamInterface<RefusedTokenCase> {};

// The same header goes to two services in turn, and both must give the same reason. The second try
// would otherwise fail with "the Nonce was used before", so a refused token must not use up its
// Nonce, and the check must not belong to the PTZ path alone.
TEST_P(OnvifRefusedTokens, AreRefusedAndMoveNothing) {
    for (const char *path : {kPtz, kMedia}) {
        // The comparison is between pointers, not texts. It works because the loop takes its
        // values from the same constants.
        const SoapReply reply =
            post(path, path == kPtz ? kPanRight : std::string("<trt:GetProfiles/>"), GetParam().header);
        EXPECT_EQ(reply.status, 400);
        EXPECT_NE(reply.body.find(kNotAuthorized), std::string::npos) << reply.body;
        EXPECT_NE(reply.body.find(std::string("Sender not authorized: ") + GetParam().why), std::string::npos)
            << reply.body;
    }
    // Shows that the refused move was not merely delayed.
    settle();
    EXPECT_TRUE(line_.frames.empty());
}

INSTANTIATE_TEST_SUITE_P(Tokens, OnvifRefusedTokens, ::testing::ValuesIn(kRefusedTokenCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- HTTP Digest, for clients without a UsernameToken ----

std::string digest(const char *nc, const char *response, const char *uri = "/onvif/ptz_service") {
    return std::string("Digest username=\"admin\", realm=\"ptzhost\", nonce=\"nonce1\", uri=\"") + uri +
           "\", qop=auth, nc=" + nc + ", cnonce=\"0a4f113b\", response=\"" + response + "\", algorithm=MD5";
}

// A request with no credentials at all gets status 401 and a challenge, which gives the client the
// nonce it needs to try again. The fault in the body still states the reason for SOAP clients.
TEST_F(OnvifAuthenticated, WithoutATokenTheAnswerIsADigestChallenge) {
    const SoapReply reply = service_.handle(request(kPtz, envelope(kPanRight)));
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.challenge, "Digest realm=\"ptzhost\", qop=\"auth\", algorithm=MD5, nonce=\"nonce1\"");
    EXPECT_NE(reply.body.find("Sender not authorized: no UsernameToken and no HTTP Digest"),
              std::string::npos);
    settle();
    EXPECT_TRUE(line_.frames.empty());
}

// The nonce may be used again but each count only once. Count 1 is accepted, the identical request
// is then refused, and count 2 is accepted with the same nonce. The refusal in between must
// therefore not make nonce1 invalid.
TEST_F(OnvifAuthenticated, AGoodDigestMovesTheCameraAndEachCountIsTakenOnce) {
    // Needed for its side effect: nonce1 becomes known to the service only by being handed out in
    // a challenge.
    ASSERT_EQ(service_.handle(request(kPtz, envelope(kPanRight))).status, 401);  // nonce1
    const std::string first = digest("00000001", "a1ebb110366dff3ac5fd263fe726d47e");
    EXPECT_EQ(service_.handle(request(kPtz, envelope(kPanRight), first)).status, 200);
    settle();
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{kPanEast16}));
    const SoapReply replayed = service_.handle(request(kPtz, envelope(kPanRight), first));
    EXPECT_EQ(replayed.status, 401);
    EXPECT_NE(replayed.body.find("Sender not authorized: the Digest&apos;s nc was used before"),
              std::string::npos);
    EXPECT_EQ(service_
                  .handle(request(kPtz, envelope(kPanRight),
                                  digest("00000002", "ab5033e8fd9353351afd5d5f7352be77")))
                  .status,
              200);
    settle();
    // Two accepted requests, two frames. The refused one in the middle left no trace on the line.
    EXPECT_EQ(line_.frames, (std::vector<Bytes>{kPanEast16, kPanEast16}));
}

struct RefusedDigestCase {
    const char *name;
    std::string authorization;
    // How far the clock moves between the challenge and the answer. It is zero except where the
    // age of the nonce is what is being tested.
    std::chrono::milliseconds later;
    const char *why;
};

// Most cases change one thing about a request that would be accepted. AnotherPath and StaleNonce
// even reuse the valid response, with a different uri in the header or after 6 minutes, so the
// refusal cannot come from a bad response. The unclosed quote in Unreadable must give a plain
// refusal. Basic is treated as if no Digest had been sent at all.
const RefusedDigestCase kRefusedDigestCases[] = {
    {"WrongPassword", digest("00000001", "b299fde8c87ca4637d6178005e635f4e"), 0ms, "wrong user or password"},
    {"AnotherPath", digest("00000001", "a1ebb110366dff3ac5fd263fe726d47e", "/onvif/media_service"), 0ms,
     "the Digest is for another realm or path"},
    {"StaleNonce", digest("00000001", "a1ebb110366dff3ac5fd263fe726d47e"), 6min,
     "the Digest&apos;s nonce is not one of ours, or too old"},
    {"UnknownNonce",
     "Digest username=\"admin\", realm=\"ptzhost\", nonce=\"mine\", uri=\"/onvif/ptz_service\", qop=auth, "
     "nc=00000001, cnonce=\"0a4f113b\", response=\"a1ebb110366dff3ac5fd263fe726d47e\"",
     0ms, "the Digest&apos;s nonce is not one of ours, or too old"},
    {"NoQop",
     "Digest username=\"admin\", realm=\"ptzhost\", nonce=\"nonce1\", uri=\"/onvif/ptz_service\", "
     "response=\"a1ebb110366dff3ac5fd263fe726d47e\"",
     0ms, "the Digest needs qop auth"},
    {"Unreadable", "Digest username=\"admin", 0ms, "the Digest header cannot be read"},
    {"Basic", "Basic YWRtaW46c2VjcmV0", 0ms, "no HTTP Digest"},
};

class OnvifRefusedDigests : public OnvifAuthenticated,
                            public ::testing::WithParamInterface<RefusedDigestCase> {};

// Whatever the reason, the client gets status 401 with a new nonce, so it can try again at once
// without a separate request.
TEST_P(OnvifRefusedDigests, AreRefusedWithAFreshChallenge) {
    ASSERT_EQ(service_.handle(request(kPtz, envelope(kPanRight))).status, 401);  // nonce1
    // Moves the service's wall clock too, because the fixture derives it from these timers.
    timers_.advance(GetParam().later);
    const SoapReply reply = service_.handle(request(kPtz, envelope(kPanRight), GetParam().authorization));
    EXPECT_EQ(reply.status, 401);
    // nonce2 means that exactly one nonce was made for each of the two refusals. The challenge
    // does not repeat the old nonce, even in cases where that one is still good.
    EXPECT_EQ(reply.challenge, "Digest realm=\"ptzhost\", qop=\"auth\", algorithm=MD5, nonce=\"nonce2\"");
    EXPECT_NE(reply.body.find(std::string("Sender not authorized: ") + GetParam().why), std::string::npos)
        << reply.body;
    settle();
    EXPECT_TRUE(line_.frames.empty());
}

// The cases are copied into the parameters, and their names, which have to be unique, label the
// tests.
INSTANTIATE_TEST_SUITE_P(Digests, OnvifRefusedDigests, ::testing::ValuesIn(kRefusedDigestCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jvc::ptzhost::serve::onvif
