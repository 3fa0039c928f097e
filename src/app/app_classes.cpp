/*
 * An empty registration step: the app module registers no component classes here.
 */
#include "app/kapp.h"

void RegisterAppClasses() {}
