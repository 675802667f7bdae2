// The info action: what a driver says about itself, as a host reads it,
// with its control panel drawn as text: each element's id in a cell at its
// position, one cell per 32 units of pos.
#ifndef JVC_PTZHOST_INFO_H
#define JVC_PTZHOST_INFO_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "capabilities.h"
#include "driver_library.h"

namespace jvc::ptzhost {

// Prints the model list, the icon, and from the capability document the
// line settings, the preset range, what is supported, the settings and the
// panel as a grid.
void printInfo(const DriverApi &api, const Capabilities &capabilities, std::ostream &out);

// The panel grid: one cell per kPanelCell units of pos.
constexpr int kPanelCell = 32;

// However far apart the positions, the grid stays this small, and a cell's
// text this short.
constexpr int kMaxPanelRows = 24;
constexpr int kMaxPanelColumns = 16;
constexpr std::size_t kMaxCellText = 24;

// The rows of the grid, without trailing spaces. The grid starts at the
// leftmost column and the top row in use; ids that share a cell are joined
// with "/", escaped and cut to kMaxCellText. Elements whose pos cannot be
// read are left out (the info action lists them). Elements beyond
// kMaxPanelRows rows or kMaxPanelColumns columns are left off too, and a
// last row says how many. No elements: no rows.
std::vector<std::string> drawPanel(const std::vector<PanelElement> &elements);

}  // namespace jvc::ptzhost

#endif
