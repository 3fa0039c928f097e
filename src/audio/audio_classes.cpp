#include "audio/kaudio.h"

void RegisterAudioClasses() {}
