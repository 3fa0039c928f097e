// The libraries that come with the tool, linked in by shipped_libraries.S.
#include "korrixc/korrixc_local.h"

extern "C" const char KorrixLibrary[];
extern "C" const char KorrixLibraryEnd[];

namespace kxc {
namespace {

const ShippedLibrary kLibraries[] = {
    {"korrix", std::string_view(KorrixLibrary, static_cast<size_t>(KorrixLibraryEnd - KorrixLibrary))},
};

}  // namespace

const ShippedLibrary* FindShippedLibrary(std::string_view name) {
  for (const ShippedLibrary& library : kLibraries)
    if (library.Name == name) return &library;
  return nullptr;
}

std::string ShippedLibraryPath(const ShippedLibrary& library) { return "korrix:" + std::string(library.Name) + ".kxp"; }

}  // namespace kxc
