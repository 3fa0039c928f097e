// A core header that reaches up into the program: the layers check must
// refuse it.
#include "app/kapp.h"

using namespace kx;
