// korrix: the runtime, with the authoring library to run project sources.
#include <memory>

#include "app/kapp.h"
#include "korrixc/korrixc.h"

using namespace kx;

// The project block linked into the executable (embedded_block.S).
extern "C" const uint8_t KorrixEmbeddedBlock[];
extern "C" const uint8_t KorrixEmbeddedBlockEnd[];

namespace {

bool BuildSource(const std::string& path, const std::string& text, KSourceBuild& out) {
  try {
    auto project = std::make_shared<KxcProject>(BuildProject(path, text));
    out.Block = project->Block;
    out.Messages = project->Warnings;
    out.Files = project->Sources;
    out.Place = [project](TKComponent* root, KSourcePlaces& places) { PlaceComponents(*project, root, places); };
    return true;
  } catch (const KxcError& e) {
    out.Messages = e.Messages;
    out.Files = e.Sources;
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  SourceHooks = {LooksLikeSource, BuildSource};
  return KorrixMain(argc, argv, KorrixEmbeddedBlock,
                    static_cast<size_t>(KorrixEmbeddedBlockEnd - KorrixEmbeddedBlock));
}
