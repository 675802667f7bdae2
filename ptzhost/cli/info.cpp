/*
 * Prints what a driver announces about itself as aligned text, ending with its panel drawn as a
 * grid. printInfo asks the driver for its model list and icon and takes the rest from capabilities
 * that were read earlier, while drawPanel works on the panel elements alone. A missing value, line
 * settings that cannot be parsed or an element without a position is put into words in the output
 * instead of ending the run.
 */
#include "info.h"

#include <algorithm>
#include <map>
#include <utility>

#include "errors.h"
#include "line_settings.h"
#include "user_text.h"

namespace jvc::ptzhost {

namespace {

// No more models than this are listed: a list without its ending null
// pointer must not run on through memory. Every text of the driver is
// printed escaped and cut (user_text.h): it is the driver's, not ours.
constexpr int kMaxModels = 64;

std::string models(const DriverApi &api) {
    const char *const *list = api.getModelList(nullptr);
    if (list == nullptr) return "none (the list is missing)";
    std::string text;
    int count = 0;
    // The count is tested before the entry is read, so nothing past the first kMaxModels pointers
    // is touched.
    for (; count < kMaxModels && list[count] != nullptr; ++count)
        text += (count == 0 ? "" : ", ") + escaped(list[count]);
    if (count == kMaxModels) text += ", ... (no end to the list after " + std::to_string(kMaxModels) + ")";
    return count == 0 ? "none" : text;
}

// Only when type and settings are both empty does the line count as not announced; with one of
// them present, the raw text is shown.
std::string line(const Capabilities &capabilities) {
    if (capabilities.lineType.empty() && capabilities.lineSettings.empty()) return "not announced";
    std::string text = escaped(capabilities.lineType) + " " + escaped(capabilities.lineSettings);
    try {
        // The right side is built in full before text changes, so when parsing throws, text still
        // holds just the raw values and the handler adds its note to them.
        text += " (" + describeLineSettings(parseLineSettings(capabilities.lineSettings)) + ")";
    } catch (const HostError &) {
        text += " (settings not understood)";
    }
    return text;
}

// An odd space goes to the right: "UP" in width 5 gets one space before and two after. Text wider
// than width comes back unpadded; without the test the unsigned subtraction would wrap round.
std::string centred(const std::string &text, std::size_t width) {
    const std::size_t space = width > text.size() ? width - text.size() : 0;
    return std::string(space / 2, ' ') + text + std::string(space - space / 2, ' ');
}

}  // namespace

std::vector<std::string> drawPanel(const std::vector<PanelElement> &elements) {
    std::map<std::pair<int, int>, std::string> cells;   // (row, column) -> ids
    std::map<std::pair<int, int>, std::size_t> counts;  // (row, column) -> elements
    for (const PanelElement &element : elements) {
        if (!element.position) continue;
        // The position is (x, y) but the key is (row, column), hence the swap: position (64, 32)
        // falls in row 1, column 2.
        const auto cell =
            std::make_pair(element.position->second / kPanelCell, element.position->first / kPanelCell);
        ++counts[cell];
        std::string &text = cells[cell];
        text += (text.empty() ? "" : "/") + element.id;
    }
    // The code below reads cells.begin() and needs at least one cell.
    if (cells.empty()) return {};

    int firstRow = cells.begin()->first.first;
    int firstColumn = cells.begin()->first.second;
    // The map is sorted by row first, so its first key has the top row, but the leftmost column
    // may belong to a later row.
    for (const auto &[cell, text] : cells) {
        firstRow = std::min(firstRow, cell.first);
        firstColumn = std::min(firstColumn, cell.second);
    }
    int lastRow = firstRow, lastColumn = firstColumn;
    std::size_t width = 0;
    std::size_t leftOff = 0;
    for (auto &[cell, text] : cells) {
        // Offsets 0 to 23 and 0 to 15 are kept. Cells left off do not move lastRow or lastColumn,
        // so they lie outside the rectangle drawn below and their text, still unescaped, is never
        // printed.
        if (cell.first - firstRow >= kMaxPanelRows || cell.second - firstColumn >= kMaxPanelColumns) {
            // Counts elements, not cells: three ids sharing one far cell add 3.
            leftOff += counts[cell];
            continue;
        }
        // Escaped and cut only now, after joining, so the limit holds for the whole cell; width
        // must be measured on this final text.
        text = escaped(text, kMaxCellText);
        lastRow = std::max(lastRow, cell.first);
        lastColumn = std::max(lastColumn, cell.second);
        width = std::max(width, text.size());
    }

    std::vector<std::string> rows;
    for (int row = firstRow; row <= lastRow; ++row) {
        std::string line;
        for (int column = firstColumn; column <= lastColumn; ++column) {
            if (column != firstColumn) line += ' ';
            // Uses find because operator[] would add an empty cell, which would then be drawn as
            // brackets.
            const auto found = cells.find({row, column});
            // The two extra spaces stand for the brackets and keep the columns aligned.
            line += found == cells.end() ? std::string(width + 2, ' ')
                                         : "[" + centred(found->second, width) + "]";
        }
        // In a row without cells nothing is found, and npos + 1 wraps to 0, so the whole line is
        // erased; the empty row stays as a gap in the grid.
        line.erase(line.find_last_not_of(' ') + 1);
        rows.push_back(line);
    }
    if (leftOff > 0)
        rows.push_back("(" + std::to_string(leftOff) + (leftOff == 1 ? " element lies" : " elements lie") +
                       " beyond " + std::to_string(kMaxPanelRows) + " rows or " +
                       std::to_string(kMaxPanelColumns) + " columns: left off the grid)");
    return rows;
}

void printInfo(const DriverApi &api, const Capabilities &capabilities, std::ostream &out) {
    out << "models:    " << models(api) << "\n";
    out << "icon:      " << (api.getIcon(nullptr, 0, nullptr) == nullptr ? "none" : "yes") << "\n";
    out << "line:      " << line(capabilities) << "\n";
    out << "presets:   "
        << (capabilities.presetRange.empty() ? "not announced" : escaped(capabilities.presetRange)) << "\n";

    std::string supports;
    for (const auto &[name, value] : capabilities.supports)
        supports += (supports.empty() ? "" : " ") + escaped(name) + "=" + escaped(value);
    out << "supports:  " << (supports.empty() ? "not announced" : supports) << "\n";

    std::string settings;
    for (const Setting &setting : capabilities.settings)
        settings += (settings.empty() ? "" : ", ") + escaped(setting.name) + " (default " +
                    escaped(setting.defaultValue) + ")";
    out << "settings:  " << (settings.empty() ? "none" : settings) << "\n";

    out << "panel:\n";
    std::size_t width = 0;
    // Measured on the escaped texts, with 1 for the space between them, exactly as name is built
    // below; otherwise width - name.size() could wrap.
    for (const PanelElement &element : capabilities.elements)
        width = std::max(width, escaped(element.type).size() + 1 + escaped(element.id).size());
    for (const PanelElement &element : capabilities.elements) {
        const std::string name = escaped(element.type) + " " + escaped(element.id);
        out << "  " << name << std::string(width - name.size(), ' ') << "  icon " << escaped(element.icon)
            << ", pos " << escaped(element.pos);
        if (!element.position) out << " (not understood, left off the grid)";
        if (!element.label.empty()) out << ", label " << inQuotes(element.label);
        out << "\n";
    }
    const std::vector<std::string> grid = drawPanel(capabilities.elements);
    if (!grid.empty()) out << "\n";
    for (const std::string &row : grid) out << "  " << row << "\n";
    out << std::flush;
}

}  // namespace jvc::ptzhost
