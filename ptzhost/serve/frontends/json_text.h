// A text as a JSON string, quotes included: the one JSON writer's.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_JSON_TEXT_H
#define JVC_PTZHOST_SERVE_FRONTENDS_JSON_TEXT_H

#include <string>

#include "json_writer.h"

namespace jvc::ptzhost::serve {

inline std::string jsonText(const std::string &text) { return jsonString(text); }

}  // namespace jvc::ptzhost::serve

#endif
