// The front-ends serve knows, one row each: the options it adds to the
// command line and to the file, the checks made before the line opens, and
// how it is made. serve's command line, the configuration file and the
// server read this table and nothing front-end specific.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_FRONT_END_REGISTRY_H
#define JVC_PTZHOST_SERVE_FRONTENDS_FRONT_END_REGISTRY_H

#include <memory>
#include <vector>

#include "front_end.h"
#include "serve_config.h"

namespace jvc::ptzhost::serve {

// One option of a front-end. On the command line "--NAME VALUE"; in the
// file's [serve] table "KEY = VALUE" (a string, an integer, or a list of
// them when repeatable). The texts given land in
// ServeOptions::frontEndOptions[NAME], command line first.
struct FrontEndOption {
    const char *name;      // "visca-line": --visca-line
    const char *fileKey;   // "visca_line" in [serve]; nullptr: command line only
    const char *typeName;  // "DEVICE[,BAUD]"
    const char *help;
    bool repeatable = false;
};

struct FrontEndRow {
    const char *name;  // "visca"
    std::vector<FrontEndOption> options;
    // Keys a [[camera]] table may hold for this front-end; their values
    // land in CameraConfig::settings as text.
    std::vector<const char *> cameraKeys;
    // Checks what was given, after the command line and the file are
    // merged; throws UsageError (exit 2). Opens nothing.
    void (*check)(const ServeOptions &options);
    // The front-end when its options ask for it, else nullptr.
    std::unique_ptr<FrontEnd> (*make)(FrontEndContext &context);
};

const std::vector<FrontEndRow> &frontEndRows();

}  // namespace jvc::ptzhost::serve

#endif
