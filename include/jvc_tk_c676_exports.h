/*
 * The eight entry points of jvc_tk_c676, listed once. A host that resolves
 * them by name (ptzhost, the tests, the benchmarks) expands the list instead
 * of writing the names out:
 *
 *     #define RESOLVE(name) api.name = lookup("morldll_" #name);
 *     JVC_TK_C676_EXPORTS(RESOLVE)
 *
 * X is called with each name without its "morldll_" prefix, in the order of
 * jvc_tk_c676.h. The linker's list, cmake/exports.map, must hold the same
 * eight names; the boundary tests check the built library against that one.
 *
 * This header compiles as C and as C++; in C++ it also gives DriverApi, the
 * eight entry points of one loaded library as typed function pointers.
 */
#ifndef JVC_TK_C676_EXPORTS_H
#define JVC_TK_C676_EXPORTS_H

#include "jvc_tk_c676.h"

#define JVC_TK_C676_EXPORTS(X) \
  X(init)                      \
  X(release)                   \
  X(getModelList)              \
  X(getIcon)                   \
  X(getCapabilities)           \
  X(movePtz)                   \
  X(execute)                   \
  X(handleEvent)

#define JVC_TK_C676_EXPORT_COUNT 8

#ifdef __cplusplus
namespace jvc {

struct DriverApi {
#  define JVC_TK_C676_API_MEMBER(name) decltype(&morldll_##name) name = nullptr;
    JVC_TK_C676_EXPORTS(JVC_TK_C676_API_MEMBER)
#  undef JVC_TK_C676_API_MEMBER
};

// Calls bind(exportName, slot) for each entry point, slot being the
// member of api that the symbol of that name belongs in.
template <typename Bind>
void bindExports(DriverApi &api, Bind &&bind) {
#  define JVC_TK_C676_BIND(name) bind("morldll_" #  name, api.name);
    JVC_TK_C676_EXPORTS(JVC_TK_C676_BIND)
#  undef JVC_TK_C676_BIND
}

}  // namespace jvc
#endif

#endif /* JVC_TK_C676_EXPORTS_H */
