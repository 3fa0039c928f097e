// korrix: the runtime.
#include "app/kapp.h"

// The project block linked into the executable (embedded_block.S).
extern "C" const uint8_t KorrixEmbeddedBlock[];
extern "C" const uint8_t KorrixEmbeddedBlockEnd[];

int main(int argc, char** argv) {
  return KorrixMain(argc, argv, KorrixEmbeddedBlock,
                    static_cast<size_t>(KorrixEmbeddedBlockEnd - KorrixEmbeddedBlock));
}
