#include "game/kgame.h"

void RegisterGameClasses() {}
