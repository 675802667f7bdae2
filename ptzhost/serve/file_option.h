// The files serve's options name (--config, --token-file, --onvif-users,
// --mqtt-password-file, --mqtt-ca): each must be a regular file serve may
// read, checked the same way for all before it is read.
#ifndef JVC_PTZHOST_SERVE_FILE_OPTION_H
#define JVC_PTZHOST_SERVE_FILE_OPTION_H

#include <string>

namespace jvc::ptzhost::serve {

// Throws UsageError "OPTION: cannot read 'PATH': WHY" unless path is a
// regular file serve may read (a directory, a device such as /dev/zero, a
// FIFO or a missing file is refused, without waiting on any of them).
void checkReadableFile(const std::string &option, const std::string &path);

}  // namespace jvc::ptzhost::serve

#endif
