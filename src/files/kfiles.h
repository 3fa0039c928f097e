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
// Only one file action runs at a time; actions do not nest.
#pragma once

#include "core/kcore.h"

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
