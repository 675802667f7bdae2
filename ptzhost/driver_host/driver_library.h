// A driver library as a host sees it: a file loaded by path at run time and
// its eight entry points resolved by name. Nothing else of the driver is
// used. The one loader of the tree: ptzhost, ptzhost serve, the driver's
// tests and the benchmarks all load the driver through it.
#ifndef JVC_PTZHOST_DRIVER_LIBRARY_H
#define JVC_PTZHOST_DRIVER_LIBRARY_H

#include <string>
#include <vector>

#include "jvc_tk_c676.h"
#include "jvc_tk_c676_exports.h"

namespace jvc::ptzhost {

// The eight entry points as typed function pointers (jvc_tk_c676_exports.h).
using DriverApi = jvc::DriverApi;

class DriverLibrary {
public:
    // Loads the library and resolves every entry point. Throws HostError
    // when path is not a regular file (a FIFO or a device would keep the
    // system's loader waiting or reading without end), when it does not
    // load, or when it lacks an export:
    //   cannot load driver 'PATH': not a regular file
    explicit DriverLibrary(const std::string &path);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary &) = delete;
    DriverLibrary &operator=(const DriverLibrary &) = delete;

    const DriverApi &api() const { return api_; }
    const std::string &path() const { return path_; }

    // Any exported symbol by name; null when the library exports none of
    // that name. For the tests of what the library exports.
    void *symbol(const char *name) const;

private:
    std::string path_;
    void *library_ = nullptr;
    DriverApi api_;
};

// Where ptzhost looks for the driver when none is named, in this order:
// beside its own executable, then where an install puts libraries relative
// to the executable, then where the build tree puts the driver.
std::vector<std::string> defaultDriverCandidates();

// The first candidate that exists. Throws HostError naming every place
// looked at when there is none.
std::string findDefaultDriver();

}  // namespace jvc::ptzhost

#endif
