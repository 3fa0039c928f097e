// Data folders, file-name checks and the replacing writer.
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "files/files_local.h"
#include "files/kfiles.h"

namespace kx {

namespace fs = std::filesystem;

KFilesState FilesState;

void ResetFilesState() {
  FilesState.CurrentFolders.reset();
  FilesState.Running = nullptr;
  FilesState.TemporaryNames = 0;
}

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : ".";
}

// The XDG base directory rules ignore a relative XDG_DATA_HOME.
fs::path DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  return fs::path(HomeFolder()) / ".local" / "share";
}

fs::path RunningExecutable() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path("korrix") : exe;
}

}  // namespace

KFileFolders FileFoldersFor(const std::string& dataDir, const std::string& projectPath,
                            const std::string& executablePath) {
  fs::path exe = executablePath.empty() ? RunningExecutable() : fs::path(executablePath);
  fs::path source = projectPath.empty() ? exe : fs::path(projectPath);
  KFileFolders folders;
  folders.GameFolder = source.parent_path().string();
  if (folders.GameFolder.empty()) folders.GameFolder = ".";
  folders.DataFolder = dataDir.empty() ? (DataHome() / "korrix" / source.stem()).string() : dataDir;
  return folders;
}

void SetFileFolders(const KFileFolders& folders) { FilesState.CurrentFolders = folders; }

const KFileFolders& FileFolders() {
  if (!FilesState.CurrentFolders) FilesState.CurrentFolders = FileFoldersFor("", "", "");
  return *FilesState.CurrentFolders;
}

// Windows projects name drives "C:"; a name starting like that meant a place
// outside the game's folder.
static bool StartsWithDrive(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

// "." parts name the folder they are in and are left out ("./save" is
// "save"); a last "." part names a folder, not a file.
bool DataFilePath(const std::string& name, std::string& path) {
  if (name.empty() || name.size() > 255 || StartsWithDrive(name)) return false;
  std::string unified = name;
  std::replace(unified.begin(), unified.end(), '\\', '/');
  for (unsigned char c : unified)
    if (c < 0x20 || c == 0x7f) return false;
  std::string result;
  std::string_view rest = unified;
  for (;;) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (part.empty() || part == ".." || (part == "." && last)) return false;
    if (part != ".") result.append(result.empty() ? "" : "/").append(part);
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  path = std::move(result);
  return true;
}

bool ReadDataFile(const std::string& path, std::string& bytes) {
  const KFileFolders& folders = FileFolders();
  for (const std::string* folder : {&folders.DataFolder, &folders.GameFolder})
    if (!folder->empty() && ReadWholeFile((fs::path(*folder) / path).string(), bytes)) return true;
  bytes.clear();
  return false;
}

// ---------------------------------------------------------------------------
// KReplacingWriter

KReplacingWriter::KReplacingWriter(const std::string& path)
    : target_((fs::path(FileFolders().DataFolder) / path).string()) {}

KReplacingWriter::~KReplacingWriter() {
  if (fd_ >= 0) close(fd_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

bool KReplacingWriter::Fail(const std::string& why) {
  if (!failed_) WarnOnce("cannot write the data file " + target_ + ": " + why + "; the previous file is kept");
  failed_ = true;
  return false;
}

// The temporary name does not grow with the target's, which may already be
// as long as a name can be.
bool KReplacingWriter::Open() {
  std::error_code error;
  fs::path folder = fs::path(target_).parent_path();
  fs::create_directories(folder, error);
  if (error) return Fail(error.message());
  for (int attempt = 0; attempt < 100 && fd_ < 0; attempt++) {
    std::string candidate =
        (folder / (".korrix-write-" + std::to_string(getpid()) + "-" + std::to_string(FilesState.TemporaryNames++)))
            .string();
    fd_ = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) temporary_ = candidate;
    else if (errno != EEXIST) break;
  }
  if (fd_ < 0) Fail(std::strerror(errno));
  return fd_ >= 0;
}

void KReplacingWriter::Write(const uint8_t* bytes, int32_t count) {
  if (failed_ || (fd_ < 0 && !Open())) return;
  while (count > 0) {
    ssize_t n = write(fd_, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? std::strerror(errno) : "nothing written");
      return;
    }
    bytes += n;
    count -= static_cast<int32_t>(n);
  }
}

// The data reach the disk before the rename, so a crash leaves either the
// old file or the whole new one.
bool KReplacingWriter::Commit() {
  if (!failed_ && fd_ < 0) Open();
  if (failed_) return false;
  if (fsync(fd_) != 0) return Fail(std::strerror(errno));
  int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) return Fail(std::strerror(errno));
  if (rename(temporary_.c_str(), target_.c_str()) != 0) return Fail(std::strerror(errno));
  temporary_.clear();
  return true;
}

}  // namespace kx
