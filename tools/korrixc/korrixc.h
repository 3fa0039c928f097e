// korrixc: the authoring tool. Each command is one function here; main.cpp
// only reads arguments and files.
//
//   KxcProject p = BuildProject("game.kxp", text);   // throws KxcError
//   for (auto& w : p.Warnings) std::fprintf(stderr, "%s\n", w.c_str());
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
#include <vector>

#include "core/kcore.h"

// Sources that do not build. Messages holds every mistake (and warning) in
// reading order, each formatted as "file:line:column: message"; what() is
// them all, one a line.
struct KxcError : std::runtime_error {
  KxcError(std::vector<std::string> messages, std::vector<std::string> sources);
  std::vector<std::string> Messages;
  std::vector<std::string> Sources;  // as in KxcProject
};

struct KxcBuildOptions {
  bool WarningsAreErrors = false;
};

struct KxcProject {
  std::string Block;    // the project block
  std::string Listing;  // opcode listing of every compiled script
  // "file:line:column: warning: message" for what the runtime accepts but
  // that does nothing or likely surprises, in reading order.
  std::vector<std::string> Warnings;
  // Every source file read: the one given first, then the included ones.
  std::vector<std::string> Sources;
  // The binary files named by file= and read, each once (as a canonical
  // path), in reading order.
  std::vector<std::string> DataFiles;
  // The built tree (object ids as the block has them) and its names.
  std::unique_ptr<kx::TKComponent> Root;
  std::map<std::string, kx::TKComponent*> Names;
  // Where the components of Root were written: an element where it starts,
  // compiled code where each opcode's code is; trace calls with their label.
  std::map<const kx::TKComponent*, kx::KSourcePlace> Places;
  // The properties of each component given by a name of <Numbers>:
  // "Category=Enemies Channel=Bangs" (the place map keeps them for dump).
  std::map<const kx::TKComponent*, std::string> NumbersGiven;
};

// Builds a project source. `path` names the source in messages and is the
// folder binary and included files are read from.
KxcProject BuildProject(const std::string& path, const std::string& text, const KxcBuildOptions& options = {});

// The source form of a project block; BuildProject of it gives the same
// bytes back. A damaged block ends in FatalError. With the block's place
// map (the text of game.dat.places), properties the source gave by a named
// number are written with that name again, and the names in <Numbers>; a
// map that does not fit the block is ignored with a warning.
std::string DumpProject(const uint8_t* data, int32_t size, const std::string& placeMap = "");

// A source starts with markup (after a byte order mark and blanks); anything
// else is taken for a block.
bool LooksLikeSource(const std::string& bytes);

// Gives the components of `loaded`, the tree read from project.Block, the
// places of their counterparts in project.Root (the texts go to `store`).
// Trees that differ in shape get no places.
void PlaceComponents(const KxcProject& project, kx::TKComponent* loaded, kx::KSourcePlaces& store);

// The place map of the block (kx::FormatPlaceMap): korrix reads it from
// beside the block, so messages from the block name source places.
std::string PlaceMapText(const KxcProject& project);

// A runtime image with a project block appended (block, then the marker).
std::string FuseGame(const std::string& runtimeImage, const std::string& block);

// A game's web page (korrixc export). `runtimeScript` and `runtimeWasm` are
// the runtime for web pages (korrix.js, korrix.wasm); `name` is the game's
// name (the page's title, and the name its save data is kept under).
// Single: one self-contained page that plays when opened from disk, with the
// runtime, the block and everything else inside it; `packedWasm` is the
// runtime's korrix.wasm.gz, unpacked by the page. Hosted: the page of a
// folder that also holds korrix.js, korrix.wasm and NAME.dat.
enum class KxcPageKind { Single, Hosted };
std::string WebPage(KxcPageKind kind, const std::string& name, const std::string& block,
                    const std::string& runtimeScript, const std::string& packedWasm);
// A file name (without folder and extension) as a game name: letters,
// digits, '-' and '_' kept, anything else turned into '_'.
std::string WebGameName(const std::string& path);
