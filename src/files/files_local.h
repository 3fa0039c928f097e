// Internals shared by the file actions and the folder code.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "files/kfiles.h"

namespace kx {

struct KFileOperation;

// The file module's state.
struct KFilesState {
  std::optional<KFileFolders> CurrentFolders;  // until set, made on first use
  KFileOperation* Running = nullptr;           // the file action in progress
  std::atomic<unsigned> TemporaryNames{0};     // temporary files named so far
};
extern KFilesState FilesState;

// Reads the data file at `path` (a DataFilePath) from the data folder, else
// the game folder. False when neither holds a readable file there.
bool ReadDataFile(const std::string& path, std::string& bytes);

// Builds a new data file under a temporary name beside its place in the data
// folder and renames it over `path` (a DataFilePath) on Commit. Whatever goes wrong before that (the
// folder cannot be made, the disk is full) leaves the old file untouched;
// an uncommitted writer removes its temporary file.
class KReplacingWriter {
 public:
  explicit KReplacingWriter(const std::string& path);
  KReplacingWriter(const KReplacingWriter&) = delete;
  KReplacingWriter& operator=(const KReplacingWriter&) = delete;
  ~KReplacingWriter();

  void Write(const uint8_t* bytes, int32_t count);
  // Puts the file in place; false (after saying why once) when it failed.
  bool Commit();

 private:
  bool Open();
  bool Fail(const std::string& why);  // always false

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool failed_ = false;
};

}  // namespace kx
