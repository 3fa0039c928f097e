// File actions: a TFileAction runs its file's read or write list while the
// TFileMoveData commands in it move property words to or from the file.
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>

#include "files/files_local.h"
#include "files/kfiles.h"

namespace kx {

static_assert(std::endian::native == std::endian::little, "file words are stored little-endian as they lie in memory");

constexpr int kWriteBufferSize = 1024;

// The one file action in progress. Values to write are gathered in Bytes
// and handed to the writer a full buffer at a time.
struct KFileOperation {
  TKFile* File = nullptr;
  TKInputStream* ReadStream = nullptr;  // set while reading
  KReplacingWriter* Writer = nullptr;   // null while reading, or for an embedded file
  int32_t ByteCount = 0;
  uint8_t Bytes[kWriteBufferSize];
};

namespace {

void WarnNoNumber(const KPropertyRef& ref) {
  WarnOnce(std::string("a file component uses ") + ref.Component->ClassName() + "." + ref.Property->Name +
           ", which holds no number there; it is left as it is");
}

// The word a reference designates and how many of its bytes the property
// really owns (a byte property owns one). Null for an empty reference; a
// reference to a non-number gets width 0.
uint8_t* WordAt(const KPropertyRef& ref, int& width) {
  if (!ref.Component || !ref.Property) return nullptr;
  int32_t index = ref.Index > 0 ? ref.Index : 0;
  int kind = ref.Property->Kind;
  width = PropertyKindHoldsNumbers(kind) ? PropertyKindWidth(kind) - 4 * index : 0;
  width = width < 0 ? 0 : (width > 4 ? 4 : width);
  if (width == 0) WarnNoNumber(ref);
  return ValueAddress(ref.Component, ref.Property, index);
}

// Read by the kind of the property: an integer variable gives its value.
float NameNumber(const KPropertyRef& ref) {
  const KNumberWord word = NumberWord(ref);
  if (!word.At) WarnNoNumber(ref);
  return ReadNumber(word);
}

std::string ResolvedName(const TKFile& file) {
  std::string name = file.FileName ? file.FileName : "";
  if (file.FileNameFloatRef.IsSet()) {
    char number[FloatToIntTextSize];
    FloatToIntText(number, NameNumber(file.FileNameFloatRef));
    name += number;
  }
  return name;
}

// Control characters are shown escaped so the message cannot play tricks
// on a terminal.
std::string Printable(const std::string& name) {
  std::string text;
  for (unsigned char c : name) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    if (c < 0x20 || c == 0x7f || c == '\\') text += escaped;
    else text += static_cast<char>(c);
  }
  return text;
}

// The data file path of the file's resolved name; false, after saying so
// once, for a refused name.
bool UsablePath(const TKFile& file, const std::string& name, std::string& path) {
  if (DataFilePath(name, path)) return true;
  WarnAbout(&file, "the data file name \"" + Printable(name) +
           "\" cannot be used (a path inside the data folder of 1 to 255 bytes: no leading separator or drive, "
           "no empty or .. parts, not ending in a . part, no control characters); nothing is read or written");
  return false;
}

void FlushWriteBuffer(KFileOperation& op) {
  if (op.Writer) op.Writer->Write(op.Bytes, op.ByteCount);
  op.ByteCount = 0;
}

// A refused name reads as a missing file.
void ReadPass(KFileOperation& op) {
  const TKFile& file = *op.File;
  std::string bytes, path;
  const bool embedded = file.FileEmbedded.Size >= 1;
  if (!embedded && UsablePath(file, ResolvedName(file), path))
    if (!ReadDataFile(path, bytes) || bytes.size() > INT32_MAX) bytes.clear();
  TKInputStream stream(embedded ? file.FileEmbedded.Data : reinterpret_cast<const uint8_t*>(bytes.data()),
                       embedded ? file.FileEmbedded.Size : static_cast<int32_t>(bytes.size()));
  op.ReadStream = &stream;
  file.OnRead->ExecuteAll();
}

// An embedded file is only ever read, and a refused name is never written:
// their write lists still run, but nothing reaches the disk.
void WritePass(KFileOperation& op) {
  TKFile& file = *op.File;
  std::optional<KReplacingWriter> writer;
  if (file.FileEmbedded.Size < 1) {
    const std::string name = ResolvedName(file);
    std::string path;
    if (UsablePath(file, name, path)) {
      std::memcpy(file.WrittenName, name.c_str(), name.size() + 1);
      op.Writer = &writer.emplace(path);
    }
  }
  file.OnWrite->ExecuteAll();
  FlushWriteBuffer(op);
  if (writer) writer->Commit();
}

// A value that cannot be read (the data ran out, or the encoding is
// unknown) leaves the property as it was.
void MoveIn(KFileOperation& op, uint8_t* word, int width) {
  uint32_t value;
  uint8_t byte;
  switch (op.File->Encoding) {
    case 0:
      if (!op.ReadStream->ReadBytes(&byte, 1)) return;
      value = BitCast<uint32_t>(static_cast<float>(byte));
      break;
    case 1:
      if (!op.ReadStream->ReadBytes(&value, 4)) return;
      break;
    default: return;
  }
  std::memcpy(word, &value, width);
}

void MoveOut(KFileOperation& op, const uint8_t* word, int width) {
  uint32_t value = 0;
  std::memcpy(&value, word, width);
  const int encoding = op.File->Encoding;
  const int size = encoding == 0 ? 1 : encoding == 1 ? 4 : 0;
  if (size == 0) return;
  if (op.ByteCount + size > kWriteBufferSize) FlushWriteBuffer(op);
  if (encoding == 0) op.Bytes[op.ByteCount] = static_cast<uint8_t>(TruncateToInt(BitCast<float>(value)));
  else std::memcpy(op.Bytes + op.ByteCount, &value, 4);
  op.ByteCount += size;
}

// Clears the running operation however the list ends.
struct KRunningGuard {
  explicit KRunningGuard(KFileOperation* op) { FilesState.Running = op; }
  ~KRunningGuard() { FilesState.Running = nullptr; }
};

}  // namespace

void TFileAction::Execute() {
  if (!File || Action > 1) return;
  if (FilesState.Running) {
    WarnAbout(this, "a file action was started inside the read or write list of another one; it does nothing");
    return;
  }
  KFileOperation op;
  op.File = File;
  KRunningGuard guard(&op);
  if (Action == 0) ReadPass(op);
  else WritePass(op);
}

void TFileMoveData::Execute() {
  if (!FilesState.Running) return;
  int width = 0;
  uint8_t* word = WordAt(Property, width);
  if (!word) return;
  if (FilesState.Running->ReadStream) {
    MoveIn(*FilesState.Running, word, width);
    Property.Component->ValueWritten();
  } else {
    MoveOut(*FilesState.Running, word, width);
  }
}

}  // namespace kx
