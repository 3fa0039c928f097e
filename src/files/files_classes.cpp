#include "files/kfiles.h"

void RegisterFileClasses() {}
