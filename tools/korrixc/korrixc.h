// korrixc internals: each command of the tool is one function.
#pragma once

#include <string>

#include "core/kcore.h"

// Prints the component tree of a project block as indented XML.
std::string DumpProject(const uint8_t* data, int32_t size);
