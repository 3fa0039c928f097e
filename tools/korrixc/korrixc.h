// korrixc: the authoring tool. Each command is one function here; main.cpp
// only reads arguments and files.
//
//   KxcProject p = BuildProject("game.kxp", text);   // throws KxcError
//   WriteFile("game.dat", p.Block);
//   std::string source = DumpProject(block.data(), block.size());
//   std::string game = FuseGame(runtimeImage, p.Block);
//
// docs/authoring.md describes the source format and the script language.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/kcore.h"

// A mistake in a source, already formatted as "file:line:column: message".
struct KxcError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct KxcProject {
  std::string Block;    // the project block
  std::string Listing;  // opcode listing of every compiled script
  // The built tree (object ids as the block has them) and its names.
  std::unique_ptr<TKComponent> Root;
  std::map<std::string, TKComponent*> Names;
};

// Builds a project source. `path` names the source in messages and is the
// folder binary files are read from.
KxcProject BuildProject(const std::string& path, const std::string& text);

// The source form of a project block; BuildProject of it gives the same
// bytes back. A damaged block ends in FatalError.
std::string DumpProject(const uint8_t* data, int32_t size);

// A runtime image with a project block appended (block, then the marker).
std::string FuseGame(const std::string& runtimeImage, const std::string& block);
