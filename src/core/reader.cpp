// The project block reader: input streams, the tree reader, reference
// resolution and the appended-block locator.
//
// A block is untrusted: every count, size, id and reference is checked
// against the block before it is used, and a damaged block ends in one
// FatalError naming the problem and its byte offset.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/kcore.h"

namespace kx {

// ---------------------------------------------------------------------------
// TKInputStream

TKInputStream::TKInputStream(const uint8_t* data, int32_t size)
    : Data(const_cast<uint8_t*>(data)), Size(data ? size : 0) {}

// A file that cannot be read, or one over INT32_MAX bytes, still yields a stream, just an empty
// one. At least one byte is allocated, so an empty file also gets non-null Data.
TKInputStream* TKInputStream::FromFile(const std::string& path) {
  std::string bytes;
  TKInputStream* stream = new TKInputStream(nullptr, 0);
  if (!ReadWholeFile(path, bytes) || bytes.size() > INT32_MAX) return stream;
  stream->Data = static_cast<uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1));
  std::memcpy(stream->Data, bytes.data(), bytes.size());
  stream->Size = static_cast<int32_t>(bytes.size());
  stream->OwnsData = true;
  return stream;
}

// Only a buffer copied in by FromFile is freed; a stream over caller data leaves that data alone.
TKInputStream::~TKInputStream() {
  if (OwnsData) std::free(Data);
}

bool TKInputStream::ReadBytes(void* destination, int32_t n) {
  // Comparing n with the bytes left, rather than adding n to Position, cannot overflow. A refused
  // read leaves Position where it was.
  if (n < 0 || n > Size - Position) return false;
  std::memcpy(destination, Data + Position, n);
  Position += n;
  return true;
}

bool TKInputStream::ReadBit() {
  // A new byte is fetched on every eighth call, and bits are taken from bit 0 upward.
  if (++BitPosition == 8) {
    BitPosition = 0;
    ReadBytes(&BitByte, 1);
  }
  return (BitByte >> BitPosition) & 1;
}

namespace {

// This always returns false so callers can write return Refuse(...). A null problem simply drops
// the reason.
bool Refuse(std::string* problem, const std::string& why) {
  if (problem) *problem = why;
  return false;
}

// Opened without waiting, so that a pipe with no writer is refused rather
// than waited for.
FILE* OpenRegularFile(const std::string& path, struct stat& info, std::string* problem) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Refuse(problem, std::strerror(errno));
    return nullptr;
  }
  // Directories, devices and pipes are all refused here, before any read.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    Refuse(problem, "it is not a regular file");
    return nullptr;
  }
  // On success the FILE owns fd and fclose closes it. Only when fdopen fails is fd closed by hand.
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    Refuse(problem, std::strerror(errno));
    close(fd);
  }
  return f;
}

}  // namespace

// A file refused at opening leaves bytes untouched. One found too large ends with bytes empty. A
// read error returns false but keeps whatever was read before it.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* problem) {
  struct stat info {};
  FILE* f = OpenRegularFile(path, info, problem);
  if (!f) return false;
  bytes.clear();
  char buffer[65536];
  size_t n;
  // The size is checked while reading too: the file may grow meanwhile.
  bool tooLarge = info.st_size > MaxFileBytes;
  // The loop stops at the first buffer that takes the total past MaxFileBytes, so at most one
  // buffer beyond the limit is ever held.
  while (!tooLarge && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    bytes.append(buffer, n);
    tooLarge = static_cast<int64_t>(bytes.size()) > MaxFileBytes;
  }
  const bool failed = std::ferror(f);
  std::fclose(f);
  if (tooLarge) {
    bytes.clear();
    // MaxFileBytes >> 20 is the limit in whole MiB for the message.
    return Refuse(problem, "it is larger than " + std::to_string(MaxFileBytes >> 20) + " MiB");
  }
  return !failed || Refuse(problem, "it cannot be read");
}

// ---------------------------------------------------------------------------
// The reader

namespace {

// This is the 15 int32 stream sizes (60 bytes) plus the length word the writer appends after them.
// The reader reads only the sizes.
constexpr int kSizeTableBytes = 64;

// A window of the block consumed from front to back.
struct KCursor {
  // Take advances Pos and refuses to pass End, so a value can never run into a neighbouring
  // stream.
  int32_t Begin = 0, End = 0, Pos = 0;
  int32_t Left() const { return End - Pos; }
};

// A reference seen during reading waits here until the whole tree is read, because its target may
// come later in the tree. A component reference leaves PropertyId and Index at 0.
struct KPendingRef {
  TKComponent* Component;
  TKProperty* Property;
  int32_t Id;
  int32_t PropertyId;
  int32_t Index;
  int32_t At;  // byte offset of the id in the block
};

// Each reader decodes one block through a single Read call. Ids, pending references and cursors
// all belong to that one pass.
class KBinaryReader {
 public:
  KBinaryReader(const uint8_t* data, int32_t size, const KReadOptions& options)
      : data_(data), size_(size), options_(options) {}
  ~KBinaryReader();
  TKComponent* Read();

 private:
  [[noreturn]] void Fail(int32_t at, const std::string& what) const;
  void BeginRead();
  TKComponent* ReadComponent(TKComponentList* owner);
  void ReadPresentValues(TKComponent* c, std::vector<TKProperty*>& nested);
  void ReadChildren(TKComponent* c, const std::vector<TKProperty*>& nested);
  void ReadValue(TKComponent* c, TKProperty* p);
  void RecordObjectId(TKComponent* c, int32_t at);
  void EndRead();
  TKComponent* ResolveId(const KPendingRef& r, const KClassDecl* required) const;
  void ResolvePropertyRef(const KPendingRef& r) const;
  void CheckAllConsumed() const;

  const uint8_t* Take(KCursor& cur, int32_t n, const char* what);
  uint8_t MainByte(const char* what) { return *Take(main_, 1, what); }
  int32_t CountCoded(KCursor& cur, const char* what);
  int32_t Int32(KCursor& cur, const char* what);
  bool ReadBit();

  const uint8_t* data_;
  int32_t size_;
  KReadOptions options_;
  KCursor main_;
  KCursor kinds_[PropertyKindCount];
  // Starting at 7 makes the first ReadBit fetch a fresh byte.
  int bitPos_ = 7;
  uint8_t bitByte_ = 0;
  int depth_ = 0;
  std::vector<KPendingRef> componentRefs_, propertyRefs_;
  // Object ids are any positive int32, so they are looked up, never used
  // as an index.
  std::unordered_map<int32_t, TKComponent*> byId_;
  // This is the upper bound of ids a reference may name; ResolveId treats anything above it as
  // damage.
  int32_t largestId_ = 0;
  std::vector<TKComponent*> detached_;  // read components that no list owns yet
};

// After a successful Read this list is empty. Otherwise it still holds the root and any inline
// children not yet attached.
KBinaryReader::~KBinaryReader() {
  for (TKComponent* c : detached_) delete c;
}

void KBinaryReader::Fail(int32_t at, const std::string& what) const {
  FatalError("Damaged project block at byte " + std::to_string(at) + ": " + what);
}

const uint8_t* KBinaryReader::Take(KCursor& cur, int32_t n, const char* what) {
  // Every size read from the block passes through here, so a negative or oversized count ends in
  // Fail rather than a read outside the block.
  if (n < 0 || n > cur.Left()) Fail(cur.Pos, std::string(what) + " runs past the end of its stream");
  const uint8_t* at = data_ + cur.Pos;
  cur.Pos += n;
  return at;
}

int32_t KBinaryReader::Int32(KCursor& cur, const char* what) {
  int32_t v;
  // memcpy reads the 4 bytes without needing alignment, in native byte order, as the writer's Put
  // stored them.
  std::memcpy(&v, Take(cur, 4, what), 4);
  return v;
}

// One byte, or 255 followed by a 16-bit number.
int32_t KBinaryReader::CountCoded(KCursor& cur, const char* what) {
  // For example, bytes FF 2C 01 give 300, while 254 fits in a single byte. Any value of 255 or
  // more needs the three-byte form.
  uint8_t b = *Take(cur, 1, what);
  if (b < 255) return b;
  const uint8_t* w = Take(cur, 2, what);
  return w[0] | (w[1] << 8);
}

bool KBinaryReader::ReadBit() {
  if (++bitPos_ == 8) {
    bitPos_ = 0;
    bitByte_ = MainByte("presence bits");
  }
  return (bitByte_ >> bitPos_) & 1;
}

// The kind streams lie back to back before the size table at the end.
void KBinaryReader::BeginRead() {
  if (size_ < kSizeTableBytes) Fail(0, "the block is " + std::to_string(size_) + " bytes, shorter than its size table");
  int32_t end = size_ - kSizeTableBytes;
  int32_t sizes[PropertyKindCount];
  std::memcpy(sizes, data_ + end, sizeof sizes);
  // Streams are peeled off from the end in descending kind order, because the writer appended them
  // in ascending order. For example, with size_ 200, end starts at 136; a Binary size of 10 gives
  // Binary [126,136), and the next kind ends at 126.
  for (int k = PropertyKindCount - 1; k >= 0; k--) {
    if (PropertyKindHoldsComponents(k)) continue;
    // Each size is checked against what is still left before the table, so end never goes below 0
    // and the main stream gets [0,end).
    if (sizes[k] < 0 || sizes[k] > end)
      Fail(end + 4 * k, "size table: the " + std::string(PropertyKindName(k)) + " stream size " +
                            std::to_string(sizes[k]) + " does not fit in the block");
    end -= sizes[k];
    kinds_[k] = {end, end + sizes[k], end};
  }
  main_ = {0, end, 0};
}

TKComponent* KBinaryReader::Read() {
  BeginRead();
  TKComponent* root = ReadComponent(nullptr);
  // Leftover bytes are reported before any reference is resolved. References wait for EndRead so
  // that every id is recorded first.
  CheckAllConsumed();
  EndRead();
  // Clearing keeps the destructor from deleting the tree that is being returned.
  detached_.clear();
  return root;
}

TKComponent* KBinaryReader::ReadComponent(TKComponentList* owner) {
  if (++depth_ > MaxComponentNesting)
    Fail(main_.Pos, "components nested deeper than " + std::to_string(MaxComponentNesting) + " levels");
  int32_t at = main_.Pos;
  uint8_t classId = MainByte("the component tree");
  TKComponent* c = CreateComponent(classId, owner);
  if (!c) Fail(at, "unknown class id " + std::to_string(classId));
  // The root and inline children have no owning list, so they are tracked until something takes
  // them.
  if (!owner) detached_.push_back(c);
  std::vector<TKProperty*> nested;
  // Each component's presence bits start on a fresh byte, matching the writer, which flushes a
  // partial byte before any child.
  bitPos_ = 7;
  ReadPresentValues(c, nested);
  ReadChildren(c, nested);
  // The id is recorded after the component's values are read, because it arrives as one of them.
  RecordObjectId(c, at);
  depth_--;
  return c;
}

void KBinaryReader::ReadPresentValues(TKComponent* c, std::vector<TKProperty*>& nested) {
  TKPropertyList* props = GetProperties(c);
  for (int32_t i = 0; i < props->Count; i++) {
    TKProperty* p = props->Get(i);
    // A NotStored property has no bit. The others take one bit each, in declaration order, exactly
    // as WriteComponent emits them.
    if (p->NotStored || !ReadBit()) continue;
    if (options_.OnPresent) options_.OnPresent(c, p, options_.Context);
    // Component-holding values are deferred because their children follow all of this component's
    // presence bits in the main stream.
    if (!PropertyKindHoldsComponents(p->Kind))
      ReadValue(c, p);
    else
      nested.push_back(p);
  }
}

void KBinaryReader::ReadChildren(TKComponent* c, const std::vector<TKProperty*>& nested) {
  for (TKProperty* p : nested) {
    PropertyValue v{};
    GetProperty(c, p, v);
    // SetProperty takes ownership and deletes any different component the property held. The child
    // is then dropped from detached_ so it is not deleted twice.
    if (p->Kind == pkInlineComponent) {
      TKComponent* child = ReadComponent(nullptr);
      v.Component = child;
      SetProperty(c, p, v);
      std::erase(detached_, child);
      continue;
    }
    int32_t n = CountCoded(main_, "a list count");
    // Each child is created with the list as its owner, so it never enters detached_.
    for (int32_t j = 0; j < n; j++) ReadComponent(v.List);
    SetProperty(c, p, v);
  }
}

void KBinaryReader::ReadValue(TKComponent* c, TKProperty* p) {
  KCursor& s = kinds_[p->Kind];
  const char* what = PropertyKindName(p->Kind);
  PropertyValue v{};
  switch (p->Kind) {
    case pkFloat: case pkInteger: std::memcpy(v.Words, Take(s, 4, what), 4); break;
    case pkRect: std::memcpy(v.Words, Take(s, 16, what), 16); break;
    case pkVector3: std::memcpy(v.Words, Take(s, 12, what), 12); break;
    // Scalars and colour channels travel as one byte each. The writer turns 0.5 into 128, which
    // reads back as 128/255, about 0.502.
    case pkScalar: v.Floats[0] = *Take(s, 1, what) / 255.0f; break;
    case pkColor: {
      const uint8_t* b = Take(s, 4, what);
      for (int i = 0; i < 4; i++) v.Floats[i] = b[i] / 255.0f;
      break;
    }
    case pkByte: case pkBoolean: v.Words[0] = *Take(s, 1, what); break;
    case pkString: {
      // The search for the terminating zero is bounded by the String stream's remaining bytes.
      const void* zero = std::memchr(data_ + s.Pos, 0, s.Left());
      if (!zero) Fail(s.Pos, "a string runs past the end of its stream");
      int32_t length = static_cast<int32_t>(static_cast<const uint8_t*>(zero) - (data_ + s.Pos));
      v.String = NewString(reinterpret_cast<const char*>(Take(s, length + 1, what)), length);
      break;
    }
    case pkComponentRef: {
      int32_t at = s.Pos, id = Int32(s, what);
      // Id 0 stores no reference and leaves the property as construction set it.
      if (id != 0) componentRefs_.push_back({c, p, id, 0, 0, at});
      return;  // set when the references are resolved
    }
    case pkPropertyRef: {
      int32_t at = s.Pos, id = Int32(s, what);
      int32_t propertyId = CountCoded(s, what);
      int32_t index = *Take(s, 1, what);
      if (id != 0) propertyRefs_.push_back({c, p, id, propertyId, index, at});
      return;
    }
    case pkBinary: {
      // The size is read as a signed Int32. A positive size is checked before allocating, and the
      // copy is handed to SetProperty, which stores the pointer.
      int32_t at = s.Pos, n = Int32(s, what);
      v.Ints[0] = n;
      if (n > 0) {
        if (n > s.Left()) Fail(at, "a binary block of " + std::to_string(n) + " bytes runs past the end of its stream");
        v.Data = static_cast<uint8_t*>(std::malloc(n));
        std::memcpy(v.Data, Take(s, n, what), n);
      }
      break;
    }
  }
  SetProperty(c, p, v);
}

// Only positive ids name a component; any other value means none.
void KBinaryReader::RecordObjectId(TKComponent* c, int32_t at) {
  int32_t id = c->ObjectId;
  if (id <= 0) {
    c->ObjectId = 0;
    return;
  }
  // Two components claiming one id would make references ambiguous, so a repeat is fatal.
  if (!byId_.emplace(id, c).second) Fail(at, "object id " + std::to_string(id) + " is used twice");
  if (id > largestId_) largestId_ = id;
}

// "Class.Property" of a reference, for messages only: a good block never
// needs it.
static std::string RefOwner(const KPendingRef& r) { return std::string(r.Component->ClassName()) + "." + r.Property->Name; }

// An id up to the largest in the block that no component carries refers to
// nothing; one outside that range is damage.
TKComponent* KBinaryReader::ResolveId(const KPendingRef& r, const KClassDecl* required) const {
  // For example, with ids 1 to 5 in the block, an id of 3 that no component carries resolves to
  // null, while 9 fails.
  if (r.Id < 0 || r.Id > largestId_)
    Fail(r.At, RefOwner(r) + " refers to object id " + std::to_string(r.Id) + ", outside the object ids of the block (" +
                   (largestId_ ? "1 to " + std::to_string(largestId_) : "it has none") + ")");
  auto found = byId_.find(r.Id);
  TKComponent* target = found == byId_.end() ? nullptr : found->second;
  // A null target passes the type check; only a present target of the wrong class is damage.
  if (target && required && !ClassIsA(target->ClassDecl(), required))
    Fail(r.At, RefOwner(r) + " must refer to a " + required->Name + ", not to a " + target->ClassName());
  return target;
}

// A property id the target's class does not have leaves the declaration
// null; users of the reference treat that as an empty reference.
void KBinaryReader::ResolvePropertyRef(const KPendingRef& r) const {
  PropertyValue v{};
  v.Component = ResolveId(r, nullptr);
  v.Property = v.Component ? GetProperties(v.Component)->FindById(r.PropertyId) : nullptr;
  // This is the same word rule as NumberWord. Vector3 is 12 bytes, so index 3 gives 12 >= 12 and
  // fails.
  if (v.Property && r.Index > 0 && 4 * r.Index >= PropertyKindWidth(v.Property->Kind))
    Fail(r.At, RefOwner(r) + " names word " + std::to_string(r.Index) + " of " + v.Component->ClassName() + "." +
                   v.Property->Name + ", which has no such word");
  v.Ints[2] = r.Index;
  SetProperty(r.Component, r.Property, v);
}

void KBinaryReader::EndRead() {
  // Component references are checked against the RefClass of their property, while property
  // references accept any class.
  for (const KPendingRef& r : componentRefs_) {
    PropertyValue v{};
    v.Component = ResolveId(r, r.Property->RefClass);
    SetProperty(r.Component, r.Property, v);
  }
  for (const KPendingRef& r : propertyRefs_) ResolvePropertyRef(r);
  // Unless asked to keep them, ids are cleared once references no longer need them.
  if (!options_.KeepObjectIds)
    for (auto& entry : byId_) entry.second->ObjectId = 0;
}

void KBinaryReader::CheckAllConsumed() const {
  // A block must be used up exactly: a tree that ends early, or a stream with bytes no value took,
  // is damage.
  if (main_.Left() != 0) Fail(main_.Pos, std::to_string(main_.Left()) + " bytes of the component tree are left over");
  for (int k = 0; k < PropertyKindCount; k++)
    if (!PropertyKindHoldsComponents(k) && kinds_[k].Left() != 0)
      Fail(kinds_[k].Pos, std::to_string(kinds_[k].Left()) + " bytes of the " + PropertyKindName(k) + " stream are left over");
}

}  // namespace

TKComponent* ReadProject(const uint8_t* data, int32_t size, const KReadOptions& options) {
  KBinaryReader reader(data, size, options);
  return reader.Read();
}

TKComponent* ReadProjectFile(const std::string& path) {
  std::string bytes, problem;
  if (!ReadWholeFile(path, bytes, &problem)) FatalError("Cannot read the project file " + path + ": " + problem);
  // ReadWholeFile caps the size at MaxFileBytes before the block is handed on.
  return ReadProject(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

// The image ends with the block (whose last word is its length minus 4)
// and the marker.
bool FindAppendedBlock(const uint8_t* image, int64_t imageSize, int64_t& offset, int32_t& size) {
  // The image must hold at least the marker, the length word and a 64-byte minimal block.
  if (imageSize < 8 + kSizeTableBytes) return false;
  uint32_t marker;
  int32_t length;
  std::memcpy(&marker, image + imageSize - 4, 4);
  std::memcpy(&length, image + imageSize - 8, 4);
  if (marker != AppendedBlockMarker || length < kSizeTableBytes - 4) return false;
  // For example, a length of 100 means a 104-byte block starting 108 bytes before the end of the
  // image, ending just before the marker.
  int64_t start = imageSize - length - 8;
  if (start < 0) return false;
  offset = start;
  size = length + 4;
  return true;
}

}  // namespace kx
