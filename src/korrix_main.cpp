// korrix: the runtime.
#include <cstdio>

#include "app/kapp.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  RegisterAllClasses();
  std::fprintf(stderr, "korrix: the runtime is not built yet\n");
  return 1;
}
