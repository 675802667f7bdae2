// The web panel's files, put into the program when it is built.
#ifndef JVC_PTZHOST_SERVE_WEB_ASSETS_H
#define JVC_PTZHOST_SERVE_WEB_ASSETS_H

#include <vector>

namespace jvc::ptzhost::serve {

struct WebAsset {
    const char *path;  // "/", "/panel.js"
    const char *type;  // the Content-Type
    const char *content;
};

const std::vector<WebAsset> &webAssets();

}  // namespace jvc::ptzhost::serve

#endif
