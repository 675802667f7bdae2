// The ONVIF services of serve: the device, media, PTZ and imaging services
// as SOAP 1.2 bodies in and out, on the camera core. One profile, PTZ node,
// PTZ configuration and video source per camera, each with the camera's
// name as its token. No sockets here: the front-end hands over each
// request's path, Host, peer and body.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_ONVIF_ONVIF_SERVICE_H
#define JVC_PTZHOST_SERVE_FRONTENDS_ONVIF_ONVIF_SERVICE_H

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fleet.h"
#include "onvif_security.h"

namespace jvc::ptzhost::serve::onvif {

// A ContinuousMove without a Timeout holds this long; Imaging's
// continuous focus, which has no Timeout, too.
constexpr auto kDefaultTimeout = std::chrono::seconds(5);
// A longer Timeout is cut to this.
constexpr auto kMaxTimeout = std::chrono::seconds(60);
// RelativeMove: a distance of 1 in the generic space takes one second at
// speed 1; a drive lasts from kMinRelative to kMaxRelative.
constexpr auto kRelativeFullSpeed = std::chrono::milliseconds(1000);
constexpr auto kMinRelative = std::chrono::milliseconds(100);
constexpr auto kMaxRelative = std::chrono::milliseconds(10000);
constexpr double kDefaultSpeed = 0.5;
// Bodies longer than this are refused before they are read.
constexpr std::size_t kMaxSoapBody = 65536;
// Clients (user and peer) remembered at once.
constexpr std::size_t kMaxOnvifClients = 256;

struct OnvifSettings {
    Users users;           // empty: no authentication (loopback only)
    std::string model;     // GetDeviceInformation's model
    std::string firmware;  // and its firmware version: ptzhost's
};

struct SoapRequest {
    std::string path;  // "/onvif/device_service"
    std::string host;  // the Host the client used, for the services' addresses
    std::string peer;  // "127.0.0.1", the client's address
    std::string body;
    std::string method = "POST";
    std::string authorization;  // the Authorization header, for HTTP Digest
};

struct SoapReply {
    int status = 200;  // 200, 400 (the sender's fault), 401 (who are you?), 500 (ours), 404
    std::string body;
    std::string challenge;  // with 401: the WWW-Authenticate value
};

// The device's scopes (GetScopes, WS-Discovery): the type, the profile,
// the model, and each camera's name.
std::vector<std::string> scopesOf(const std::vector<CameraConfig> &cameras, const std::string &model);

class OnvifService {
public:
    // nonces: HTTP Digest's nonces (random when not given).
    OnvifService(CameraCore &core, OnvifSettings settings, std::function<WallTime()> clock,
                 std::function<std::string()> nonces = {});

    static bool isServicePath(const std::string &path);

    SoapReply handle(const SoapRequest &request);
    // serve is ending: every client leaves the core.
    void leaveAll(const std::string &why);

private:
    struct CameraState {
        ClientId driver = 0;  // who set the last ContinuousMove
        double pan = 0, tilt = 0, zoom = 0;
        std::map<int, std::string> presets;  // number -> name
        // The file's presets these started from; a reload that changes
        // them starts them again.
        std::vector<std::pair<std::string, int>> fromFile;
        bool loaded = false;
    };
    struct Call;

    ClientId clientFor(const std::string &user, const std::string &peer);
    std::string device(Call &call);
    std::string media(Call &call);
    std::string ptz(Call &call);
    std::string imaging(Call &call);
    std::size_t camera(Call &call, const char *element, const char *missingSubcode);
    void act(Call &call, std::size_t camera, const Intent &intent);
    std::string profileXml(std::size_t camera) const;
    std::string videoSourceConfigurationXml(std::size_t camera) const;
    std::string videoEncoderConfigurationXml(std::size_t camera) const;
    std::string ptzConfigurationXml(std::size_t camera, const char *element) const;
    std::string nodeXml(std::size_t camera, const char *element) const;

    CameraCore &core_;
    OnvifSettings settings_;
    std::function<WallTime()> clock_;
    TokenChecker tokens_;
    HttpDigest digest_;
    std::vector<CameraState> cameras_;
    std::map<std::string, ClientId> clients_;
};

}  // namespace jvc::ptzhost::serve::onvif

#endif
