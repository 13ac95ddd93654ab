#include "file_system.h"

namespace vantrex::files {
namespace {

const char* formatKey(int) { return ""; }
const char* formatName(int) { return ""; }
Probe probe(const SectorMap&, int) { return Probe{}; }
void load(const SectorMap&, int, Layout&) {}

}  // namespace

FileSystem fBasicSystem() {
    return {System::kNone, 0, formatKey, formatName, probe, load, nullptr, 0};
}

}  // namespace vantrex::files
