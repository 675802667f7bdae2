// What a host reads from a driver's capability document: the line it needs,
// the preset range, the settings with their defaults, what the camera
// supports and the buttons of its control panel.
#ifndef JVC_PTZHOST_CAPABILITIES_H
#define JVC_PTZHOST_CAPABILITIES_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actions.h"
#include "line_settings.h"

namespace jvc::ptzhost {

struct PanelElement {
    std::string type;  // "button"
    std::string id;    // what the driver's handleEvent compares
    std::string icon;
    std::string label;                            // empty when the document gives none
    std::string pos;                              // as written, "96,32"
    std::optional<std::pair<int, int>> position;  // pos read as x,y; empty when unreadable
};

struct Setting {
    std::string name;
    std::string defaultValue;
};

struct Capabilities {
    std::string presetRange;                                    // "1-99", empty when absent
    std::vector<std::pair<std::string, std::string>> supports;  // attributes of <supports>
    std::vector<Setting> settings;
    std::vector<PanelElement> elements;
    std::string lineType;      // "RS485", empty when absent
    std::string lineSettings;  // "9600,8E1", empty when absent

    // The ids of the elements of type button, in document order.
    std::vector<std::string> buttonIds() const;

    // presetRange read as "LOW-HIGH"; nothing when it is absent or cannot
    // be read, and the driver alone judges the numbers.
    PresetNumbers presetNumbers() const;
};

// Reads the document; throws HostError when it is null, not well-formed or
// has no <caps> element at its root. Parts it does not know are passed over.
Capabilities readCapabilities(const char *document);

// The line settings the document announces for a serial line. Throws
// HostError when it announces no line, a type that is no serial line
// (RS232, RS422, RS485) or settings that cannot be read.
LineSettings announcedLineSettings(const Capabilities &capabilities);

// The parameter text a host passes when the operator has set nothing: one
// <parameter> element per announced setting, with its default.
std::string defaultParameterText(const Capabilities &capabilities);

}  // namespace jvc::ptzhost

#endif
