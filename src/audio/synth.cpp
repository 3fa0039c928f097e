// Synthesiser: global settings and voice pool.
#include "audio/kaudio.h"

SynthGlobals Synth;
std::mutex SynthLock;
