// Files: components that read values from a file and write them back, so a
// project can keep scores or settings between runs.
//
// A TKFile names a file (FileName, optionally followed by the integer text
// of a float designated by FileNameFloatRef, for numbered files) or embeds
// its bytes (FileEmbedded, used for reading instead of a file). A
// TFileAction runs the file's OnRead (Action 0) or OnWrite (Action 1) list;
// each TFileMoveData in that list moves one 32-bit property word to or from
// the file. Files have no header: with Encoding 0 each value is one byte
// (a float 0..255), with Encoding 1 a little-endian 32-bit word holding the
// property's bits.
//
//   TKFile* f = CreateComponent<TKFile>(app->Content);
//   f->FileName = NewString("hiscore");
//   TFileMoveData* move = CreateComponent<TFileMoveData>(f->OnWrite);
//   move->Property = {scoreVariable, valueProperty, 0};
//   TFileAction* save = CreateComponent<TFileAction>(app->OnUpdate);
//   save->File = f;
//   save->Action = 1;
//
// Only one file action runs at a time; an action started inside another
// one's list does nothing.
//
// WHERE FILES ARE
//
// A project names a data file by a path relative to the data folder:
// "hiscore", or "saves/slot1" with folders inside it, where '\' separates
// folders as '/' does (projects made on Windows write it so). A name that is
// empty, longer than 255 bytes, absolute (a leading separator or a drive
// such as "C:"), has an empty or ".." part, ends in a "." part, or holds
// control characters is refused (other "." parts are left out, so
// "./save" is "save"): the action then says so once on standard error
// and runs its list as for a file that cannot be opened (nothing is read or
// written), so the game goes on.
//
// Writes go to the data folder; it and the folders a name asks for are
// created on first write. A write action builds the new file beside the old
// one under a temporary name and renames it into place at the end, so a
// failed or interrupted write leaves the previous file whole. Reads look in
// the data folder first, then in the game folder (beside the project file,
// or the executable), so files shipped with a game are found; a file found
// in neither reads as empty.
//
// The application sets the folders at start-up from its command line:
//
//   SetFileFolders(FileFoldersFor(dataDirOption, projectPath, exePath));
//
// Until then the folders are those of an embedded project of the running
// executable with the default data folder.
#pragma once

#include <string>

#include "core/kcore.h"

namespace kx {

class TKFile : public TKComponent {
  KX_CLASS(TKFile)
  const char* FileName;
  KPropertyRef FileNameFloatRef;
  KBinary FileEmbedded;
  uint8_t Encoding;  // 0 one byte per value, 1 four bytes per value
  TKComponentList* OnRead;
  TKComponentList* OnWrite;

  // Resolved name of the last write action, zero-terminated.
  char WrittenName[256] = {};
};

class TFileAction : public TCommand {
  KX_CLASS(TFileAction)
  TKFile* File;
  uint8_t Action;  // 0 read, 1 write, anything else nothing
  void Execute() override;
};

class TFileMoveData : public TCommand {
  KX_CLASS(TFileMoveData)
  KPropertyRef Property;
  void Execute() override;
};

// Registers the component classes of this subsystem under their class ids.
void RegisterFileClasses();
// Puts the module's state (files_local.h) back to its start values: the
// folders are made again on first use.
void ResetFilesState();

// ---------------------------------------------------------------------------
// Folders

struct KFileFolders {
  std::string DataFolder;  // written to, searched first
  std::string GameFolder;  // searched second (files shipped with the game)
};

// The folders of a run. `dataDir` is the --data-dir option; when empty the
// data folder is $XDG_DATA_HOME/korrix/GAME (~/.local/share when unset),
// GAME being the project file's name without extension or, for a project
// inside the executable (`projectPath` empty), the executable's name. The
// game folder is the project file's folder, or the executable's.
KFileFolders FileFoldersFor(const std::string& dataDir, const std::string& projectPath,
                            const std::string& executablePath);
void SetFileFolders(const KFileFolders& folders);
const KFileFolders& FileFolders();

// The path below the data folder that data file `name` stands for, with
// '/' as the only separator; false for a refused name (see WHERE FILES ARE).
bool DataFilePath(const std::string& name, std::string& path);

// ---------------------------------------------------------------------------
// Numbers as text

// Room FloatToIntText needs: a sign, ten digits and the terminator.
constexpr int FloatToIntTextSize = 12;

// Writes the decimal text of `value` truncated toward zero, with a minus sign
// whenever value is below 0 (so -0.5 gives "-0"), zero-terminated, into
// `destination` (FloatToIntTextSize bytes). A value outside the 32-bit
// integer range, or NaN, gives the digits 2147483648. Returns the length.
int FloatToIntText(char* destination, float value);

}  // namespace kx
