// A client through Debian's libonvif (its C API), which none of us wrote:
// each argument after the device address, user and password is one call,
// and each call prints one line, "ok WHAT ..." or "error WHAT: why".
//   libonvif_client XADDR USER PASSWORD capabilities profile "move X Y Z" stop "setpreset N" "gotopreset N"
#include <onvif.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

// libonvif keeps a service as the request line it sends ("POST
// /onvif/ptz_service HTTP/1.1\r\n"); one line of output each.
std::string oneLine(const char *text) {
    std::string out(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: libonvif_client XADDR USER PASSWORD CALL...\n");
        return 2;
    }
    // OnvifData is large; it lives on the heap.
    std::unique_ptr<OnvifData, void (*)(void *)> data(
        static_cast<OnvifData *>(std::calloc(1, sizeof(OnvifData))), std::free);
    std::snprintf(data->xaddrs, sizeof data->xaddrs, "%s", argv[1]);
    std::snprintf(data->device_service, sizeof data->device_service,
                  "POST /onvif/device_service HTTP/1.1\r\n");
    std::snprintf(data->username, sizeof data->username, "%s", argv[2]);
    std::snprintf(data->password, sizeof data->password, "%s", argv[3]);
    int failures = 0;
    for (int i = 4; i < argc; ++i) {
        std::istringstream words(argv[i]);
        std::string what;
        words >> what;
        int result = -1;
        std::string said;
        if (what == "time") {
            result = getTimeOffset(data.get());
        } else if (what == "capabilities") {
            result = getCapabilities(data.get());
            said = " ptz=" + oneLine(data->ptz_service) + " media=" + oneLine(data->media_service);
        } else if (what == "profile") {
            result = getProfileToken(data.get(), 0);
            if (result == 0) result = getProfile(data.get());
            said = std::string(" token=") + data->profileToken + " encoding=" + data->encoding;
        } else if (what == "stream") {
            result = getStreamUri(data.get());
            said = std::string(" uri=") + data->stream_uri;
        } else if (what == "move") {
            float x = 0, y = 0, z = 0;
            words >> x >> y >> z;
            result = continuousMove(x, y, z, data.get());
        } else if (what == "stop") {
            result = moveStop(0, data.get());  // pan/tilt
        } else if (what == "setpreset" || what == "gotopreset") {
            std::string number;
            words >> number;
            result = what == "setpreset" ? setPreset(number.data(), data.get())
                                         : gotoPreset(number.data(), data.get());
        } else {
            std::fprintf(stderr, "libonvif_client: unknown call '%s'\n", argv[i]);
            return 2;
        }
        if (result == 0) {
            std::printf("ok %s%s\n", argv[i], said.c_str());
        } else {
            ++failures;
            std::printf("error %s: %s\n", argv[i], oneLine(data->last_error).c_str());
        }
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
