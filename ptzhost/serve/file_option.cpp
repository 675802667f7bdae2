/*
 * platform::readableFile judges the path and supplies the reason, which ends the UsageError after
 * the option and quoted path.
 */
#include "file_option.h"

#include "errors.h"
#include "platform.h"
#include "user_text.h"

namespace jvc::ptzhost::serve {

void checkReadableFile(const std::string &option, const std::string &path) {
    std::string why;
    if (!platform::readableFile(path, why)) throw UsageError(option + ": cannot read " + inQuotes(path) + ": " + why);
}

}  // namespace jvc::ptzhost::serve
