#include "script/kscript.h"

void RegisterScriptClasses() {}
