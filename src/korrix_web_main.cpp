// korrix in a web page: the runtime on the project block the page put in
// its file system, with the options the page took from its address. When
// the run ends the page is told, so it can show its results (tests read
// them) and keep the save data.
#include <emscripten.h>

#include "app/kapp.h"

using namespace kx;

extern "C" void korrix_web_finished(int status);

int main(int argc, char** argv) {
  const int status = KorrixMain(argc, argv, nullptr, 0);
  korrix_web_finished(status);
  return status;
}
