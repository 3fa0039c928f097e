#include "mesh/kmesh.h"

void RegisterMeshClasses() {}
