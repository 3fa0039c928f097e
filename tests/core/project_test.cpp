/*
 * Tests of the project block: writing a tree with WriteProject, reading it with ReadProject, and
 * the exact bytes in between. BlockBuilder assembles blocks by hand in the layout the tests
 * expect. That layout is a main stream of class ids, presence bytes and list counts, then one
 * value stream per property kind in kind order, then a table of int32 stream sizes, then an int32
 * length. The tests read kind k's size at 64 bytes before the end plus 4k. Damaged blocks must end
 * in a fatal error whose message names the problem, and references must resolve only within the
 * object ids the block uses. The last test covers the limits that ReadWholeFile puts on what it
 * reads.
 */
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "process.h"
#include "test_classes.h"

using namespace kx;

namespace {

// Assembles a block by hand: main stream, kind streams, size table, length.
struct BlockBuilder {
  // Class ids, presence bytes and list counts, in the order the reader meets them.
  std::string main;
  // One value stream per property kind, indexed by the kind; each kind's values follow one another
  // in main-stream order.
  std::string kinds[PropertyKindCount];
  // Appends the value's raw bytes in host byte order.
  template <class T> static void Put(std::string& s, T v) { s.append(reinterpret_cast<const char*>(&v), sizeof v); }
  BlockBuilder& Main(std::initializer_list<int> bytes) {
    for (int b : bytes) main.push_back(static_cast<char>(b));
    return *this;
  }
  // The length appended last counts everything before it: the main stream, the kind streams and
  // the size table. That matches length being block.size() - 4.
  std::string Finish() const {
    std::string block = main;
    int32_t sizes[PropertyKindCount] = {};
    for (int k = 0; k < PropertyKindCount; k++) {
      sizes[k] = static_cast<int32_t>(kinds[k].size());
      block += kinds[k];
    }
    block.append(reinterpret_cast<const char*>(sizes), sizeof sizes);
    Put(block, static_cast<int32_t>(block.size()));
    return block;
  }
};

// Ids read from the block are reset to 0 unless keepIds is set; the tests check ObjectId for
// exactly that. The caller owns the returned tree.
std::unique_ptr<TKComponent> Read(const std::string& block, bool keepIds = false) {
  KReadOptions options;
  options.KeepObjectIds = keepIds;
  return std::unique_ptr<TKComponent>(
      ReadProject(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()), options));
}

TKProperty* Prop(TKComponent* c, const char* name) { return GetProperties(c)->FindByName(name); }

}  // namespace

// The colour comes back as exactly 128/255, so colour channels are stored as bytes. The negative
// zero in Vec.y keeps its sign, and writing the read tree again must give identical bytes.
TEST_F(CoreTest, RoundTripKeepsEveryKindAndGivesTheSameBytes) {
  std::unique_ptr<TTestAll> tree(MakeEveryKindTree());
  std::string block = WriteProject(tree.get());
  auto back = Read(block);
  TTestAll* r = static_cast<TTestAll*>(back.get());
  EXPECT_EQ(r->F, -2.25f);
  EXPECT_EQ(r->Scalar, 1.0f);
  EXPECT_EQ(r->Rect.y2, 4.0f);
  EXPECT_FLOAT_EQ(r->Color.g, 0.50196081f);
  EXPECT_EQ(r->Color.g, 128 / 255.0f);
  EXPECT_STREQ(r->Text, "hello");
  EXPECT_EQ(r->Int, -7);
  EXPECT_TRUE(std::signbit(r->Vec.y));
  EXPECT_EQ(r->Byte, 200);
  EXPECT_EQ(r->Flag, 0);
  ASSERT_EQ(r->Blob.Size, 4);
  EXPECT_EQ(std::memcmp(r->Blob.Data, "\x01\x02\x00\xff", 4), 0);
  ASSERT_EQ(r->List->Count, 2);
  TTestAll* first = r->List->At<TTestAll>(0);
  TTestAll* second = r->List->At<TTestAll>(1);
  EXPECT_EQ(first->Ref, second);  // forward reference
  EXPECT_EQ(second->Ref, r);
  TTestAll* code = r->Code->At<TTestAll>(0);
  EXPECT_EQ(code->PRef.Component, second);
  EXPECT_EQ(code->PRef.Property, Prop(second, "Vec"));
  EXPECT_EQ(code->PRef.Index, 2);
  ASSERT_NE(r->Inline, nullptr);
  EXPECT_EQ(static_cast<TTestAll*>(r->Inline)->Int, 99);
  for (TKComponent* c : {static_cast<TKComponent*>(r), static_cast<TKComponent*>(first), static_cast<TKComponent*>(second)})
    EXPECT_EQ(c->ObjectId, 0);
  EXPECT_EQ(WriteProject(r), block);
}

TEST_F(CoreTest, LayoutOfASmallBlock) {
  // A reference-only component without object id pointing at id 3: the class
  // id, one presence byte (bit 1), and the id in the reference stream.
  TTestAll* target = CreateComponent<TTestAll>();
  target->ObjectId = 3;
  TTestRefOnly* ref = CreateComponent<TTestRefOnly>(target->List);
  ref->Target = target;
  std::string block = WriteProject(target);
  delete target;
  int32_t size5, length;
  // The component-reference stream holds one int32 id, so its size entry is 4.
  std::memcpy(&size5, block.data() + block.size() - 64 + 4 * pkComponentRef, 4);
  std::memcpy(&length, block.data() + block.size() - 4, 4);
  EXPECT_EQ(length, static_cast<int32_t>(block.size()) - 4);
  EXPECT_EQ(size5, 4);
  // TTestAll: id 86, 17 stored declarations -> 3 presence bytes (ObjectId and List set).
  const unsigned char expected[] = {86, 0x01, 0x04, 0x00, 1, 87, 0x02};
  // The bytes are: class id 86; three presence bytes with bit 0 (ObjectId) and bit 10 (List, 0x04
  // of the second byte) set; the list count 1; then class 87 with presence 0x02 for Target.
  ASSERT_GE(block.size(), sizeof expected);
  EXPECT_EQ(std::memcmp(block.data(), expected, sizeof expected), 0);
  auto back = Read(block);
  TTestAll* root = static_cast<TTestAll*>(back.get());
  // Id 3 resolves back to the root, and the reader drops the id itself.
  EXPECT_EQ(root->List->At<TTestRefOnly>(0)->Target, root);
}

TEST_F(CoreTest, ListCountsUseOneOrThreeBytes) {
  for (int n : {254, 255, 300}) {
    std::unique_ptr<TTestAll> root(CreateComponent<TTestAll>());
    for (int i = 0; i < n; i++) CreateComponent<TTestRefOnly>(root->List);
    std::string block = WriteProject(root.get());
    // The count sits after the class id and three presence bytes, at offset 4. Below 255 it takes
    // one byte. From 255 on it is 0xff followed by a 16-bit little-endian count: 255 gives ff ff
    // 00, and 300 would give ff 2c 01.
    std::string countBytes = block.substr(4, n < 255 ? 1 : 3);
    if (n == 254) {
      EXPECT_EQ(countBytes, std::string("\xfe"));
    }
    if (n == 255) {
      EXPECT_EQ(countBytes, std::string("\xff\xff\x00", 3));
    }
    EXPECT_EQ(static_cast<TTestAll*>(Read(block).get())->List->Count, n);
  }
}

TEST_F(CoreTest, ScalarColourAndBinaryEncodings) {
  BlockBuilder b;
  // TTestAll with Scalar (bit 2), Color (bit 4) and Blob (bit 15) present.
  b.Main({86, 0x14, 0x80, 0x00});
  // The scalar byte 0xff reads as 1.0. The colour bytes 0x80 and 0xff read as 128/255 (about
  // 0.50196) and 1.0. A binary of size 0 reads as no data at all.
  b.kinds[pkScalar] = "\xff";
  b.kinds[pkColor] = std::string("\x80\x00\xff\x01", 4);
  BlockBuilder::Put(b.kinds[pkBinary], int32_t{0});
  auto back = Read(b.Finish());
  TTestAll* r = static_cast<TTestAll*>(back.get());
  EXPECT_EQ(r->Scalar, 1.0f);
  EXPECT_NEAR(r->Color.r, 0.50196f, 1e-5);
  EXPECT_EQ(r->Color.b, 1.0f);
  EXPECT_EQ(r->Blob.Size, 0);
  EXPECT_EQ(r->Blob.Data, nullptr);
}

TEST_F(CoreTest, BooleanValuesAreKeptAsStored) {
  // A stored boolean byte is kept as it is: 1 stays 1, not 255.
  for (int stored : {0, 1, 255}) {
    BlockBuilder b;
    b.Main({86, 0x00, 0x20, 0x00});  // Flag is bit 13
    b.kinds[pkBoolean] = std::string(1, static_cast<char>(stored));
    EXPECT_EQ(static_cast<TTestAll*>(Read(b.Finish()).get())->Flag, stored);
  }
}

TEST_F(CoreTest, AppendedBlockIsFoundBehindTheImage) {
  std::unique_ptr<TTestAll> tree(MakeEveryKindTree());
  std::string block = WriteProject(tree.get());
  // The image is 1000 filler bytes, then the block, then the marker; the search reports where the
  // block starts and how long it is.
  std::string image = std::string(1000, 'x') + block;
  BlockBuilder::Put(image, AppendedBlockMarker);
  int64_t offset;
  int32_t size;
  ASSERT_TRUE(FindAppendedBlock(reinterpret_cast<const uint8_t*>(image.data()), image.size(), offset, size));
  EXPECT_EQ(offset, 1000);
  EXPECT_EQ(size, static_cast<int32_t>(block.size()));
  EXPECT_EQ(static_cast<TTestAll*>(Read(image.substr(offset, size)).get())->Int, -7);
  std::string plain = std::string(1000, 'x') + block;  // no marker
  EXPECT_FALSE(FindAppendedBlock(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), offset, size));
  // Four bytes are too few to hold a marker, so nothing is found.
  std::string tiny = "\x04\x03\x02\x01";
  EXPECT_FALSE(FindAppendedBlock(reinterpret_cast<const uint8_t*>(tiny.data()), tiny.size(), offset, size));
}

TEST_F(CoreTest, MalformedBlocksEndInAFatalErrorNamingTheProblem) {
  // Builds either a TTestRefOnly whose Target names id, or a TTestAll with ObjectId 1 whose PRef
  // names id, a property byte and a word index.
  auto refTo = [](int32_t id, int propertyId = -1, int index = 0) {
    BlockBuilder b;
    if (propertyId < 0) {
      b.Main({87, 0x02});  // TTestRefOnly.Target = id
      BlockBuilder::Put(b.kinds[pkComponentRef], id);
    } else {
      b.Main({86, 0x01, 0x01, 0x00});  // TTestAll with ObjectId 1 and PRef
      BlockBuilder::Put(b.kinds[pkInteger], int32_t{1});
      BlockBuilder::Put(b.kinds[pkPropertyRef], id);
      b.kinds[pkPropertyRef] += static_cast<char>(propertyId);
      b.kinds[pkPropertyRef] += static_cast<char>(index);
    }
    return b.Finish();
  };
  // A minimal valid block with one size-table entry overwritten afterwards.
  auto withSizeEntry = [](int kind, int32_t value) {
    BlockBuilder b;
    b.Main({87, 0x00});
    std::string block = b.Finish();
    std::memcpy(block.data() + block.size() - 64 + 4 * kind, &value, 4);
    return block;
  };
  // Each level is a class-0 group with Children present (0x02) and a count of 1. At 5000 levels
  // the reader's depth limit is reached.
  auto nested = [](int depth) {
    BlockBuilder b;
    for (int i = 0; i < depth; i++) b.Main({0, 0x02, 1});  // groups inside groups
    b.Main({0, 0x00});
    return b.Finish();
  };
  BlockBuilder unknownClass, shortList, openString, longBinary, leftover, twiceId, wrongClass;
  unknownClass.Main({200, 0});
  // The list claims 3 children but holds one.
  shortList.Main({0, 0x02, 3, 0, 0x00});
  // The string stream has no terminating byte after "abc".
  openString.Main({86, 0x20, 0x00, 0x00});
  openString.kinds[pkString] = "abc";
  longBinary.Main({86, 0x00, 0x80, 0x00});
  BlockBuilder::Put(longBinary.kinds[pkBinary], int32_t{100});
  // One extra main-stream byte after the complete tree.
  leftover.Main({87, 0x00, 0x00});
  // A group with ObjectId 1 holding two TTestRefOnly, both with ObjectId 2.
  twiceId.Main({0, 0x03, 2, 87, 0x01, 87, 0x01});
  BlockBuilder::Put(twiceId.kinds[pkInteger], int32_t{1});
  BlockBuilder::Put(twiceId.kinds[pkInteger], int32_t{2});
  BlockBuilder::Put(twiceId.kinds[pkInteger], int32_t{2});
  wrongClass.Main({0, 0x03, 1, 87, 0x02});  // a group with id 1; its child refers to the group
  BlockBuilder::Put(wrongClass.kinds[pkInteger], int32_t{1});
  BlockBuilder::Put(wrongClass.kinds[pkComponentRef], int32_t{1});
  // Dropping the first byte leaves the stored length one byte longer than the data in front of it.
  std::string truncated = refTo(1);
  truncated.erase(0, 1);

  struct Case { const char* name; std::string block; const char* message; };
  const Case cases[] = {
      {"too short", "abc", "shorter than its size table"},
      {"negative stream size", withSizeEntry(pkFloat, -4), "Float stream size -4 does not fit"},
      {"stream larger than block", withSizeEntry(pkString, 1 << 20), "does not fit in the block"},
      {"unknown class id", unknownClass.Finish(), "unknown class id 200"},
      {"list count past the end", shortList.Finish(), "runs past the end"},
      {"unterminated string", openString.Finish(), "string runs past the end"},
      {"binary past the end", longBinary.Finish(), "binary block of 100 bytes"},
      {"bytes left over", leftover.Finish(), "left over"},
      {"reference in a block without object ids", refTo(5), "object id 5, outside the object ids of the block (it has none)"},
      {"first byte missing", truncated, "Damaged project block"},
      {"object id used twice", twiceId.Finish(), "used twice"},
      {"reference of the wrong class", wrongClass.Finish(), "must refer to a TTestAll, not to a TLogicalGroup"},
      {"word index past the value", refTo(1, 9, 3), "no such word"},
      {"nesting too deep", nested(5000), "nested deeper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FATAL(Read(c.block), c.message);
  }
  // A reference's word index inside the value is fine.
  EXPECT_EQ(static_cast<TTestAll*>(Read(refTo(1, 9, 2)).get())->PRef.Index, 2);
}

namespace {

// A group holding a TTestAll with object id `targetId` whose Ref and PRef
// (word 1 of property `propertyId`) name `refId`, then a TTestRefOnly whose
// Target names `refId`.
std::string IdBlock(int32_t targetId, int32_t refId, int propertyId = 9) {
  // The main stream holds the group (Children, count 2), a TTestAll with ObjectId (bit 0), Ref
  // (bit 6) and PRef (bit 8), and a TTestRefOnly with Target. The two component-reference ids are
  // for Ref and Target, in that order.
  BlockBuilder b;
  b.Main({0, 0x02, 2, 86, 0x41, 0x01, 0x00, 87, 0x02});
  BlockBuilder::Put(b.kinds[pkInteger], targetId);
  BlockBuilder::Put(b.kinds[pkComponentRef], refId);
  BlockBuilder::Put(b.kinds[pkComponentRef], refId);
  BlockBuilder::Put(b.kinds[pkPropertyRef], refId);
  b.kinds[pkPropertyRef] += static_cast<char>(propertyId);
  b.kinds[pkPropertyRef] += static_cast<char>(1);
  return b.Finish();
}

}  // namespace

// Object ids are any positive number, however short the block. An id up to
// the largest that no component carries refers to nothing; one outside the
// block's ids is damage.
TEST_F(CoreTest, ReferencesResolveWithinTheObjectIdsOfTheBlock) {
  enum Outcome { kTarget, kNull, kFatal };
  struct Case {
    const char* Name;
    int32_t TargetId, RefId;
    Outcome Expected;
  };
  // The largest id any component carries sets the range, here 7. A reference of 0, or a reference
  // up to 7 that no component carries, gives null. A reference above 7, or a negative one, is
  // fatal. A negative object id means the component has none.
  const Case cases[] = {
      {"id far beyond the block's length", 103, 103, kTarget},
      {"largest id", INT32_MAX, INT32_MAX, kTarget},
      {"id below the largest that no component has", 7, 4, kNull},
      {"negative object id means none", -5, 0, kNull},
      {"id above the largest", 7, 8, kFatal},
      {"negative reference", 7, -1, kFatal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string block = IdBlock(c.TargetId, c.RefId);
    if (c.Expected == kFatal) {
      EXPECT_FATAL(Read(block), "outside the object ids of the block (1 to 7)");
      continue;
    }
    auto root = Read(block);
    auto* group = static_cast<TLogicalGroup*>(root.get());
    TTestAll* target = group->Children->At<TTestAll>(0);
    TTestRefOnly* refOnly = group->Children->At<TTestRefOnly>(1);
    TTestAll* expected = c.Expected == kTarget ? target : nullptr;
    EXPECT_EQ(target->Ref, expected);
    EXPECT_EQ(refOnly->Target, expected);
    EXPECT_EQ(target->PRef.Component, expected);
    EXPECT_EQ(target->PRef.Property, expected ? Prop(target, "Vec") : nullptr);
    EXPECT_EQ(target->ObjectId, 0);
  }
}

// The worked example of the format: a TSetAppState without object id whose
// State refers to the TAppState with id 103 is the main-stream bytes 54 and
// 2 and the int32 103 in the reference stream, in a block of a few dozen
// bytes.
TEST_F(CoreTest, AStateWithObjectId103InATinyBlock) {
  std::unique_ptr<TKComponent> group(CreateComponent<TLogicalGroup>());
  TKComponentList* children = static_cast<TLogicalGroup*>(group.get())->Children;
  TKComponent* state = CreateComponent(FindClassInfoByName("TAppState")->ClassId, children);
  TKComponent* select = CreateComponent(FindClassInfoByName("TSetAppState")->ClassId, children);
  state->ObjectId = 103;
  PropertyField<TKComponent*>(select, Prop(select, "State")) = state;
  const std::string block = WriteProject(group.get());
  // A block shorter than the id it stores shows that ids are not bounded by the block's length.
  ASSERT_LT(block.size(), 103u);

  // The main stream's length is what is left once the size table and every kind stream are taken
  // off. Its last two bytes are class 54 (0x36) and presence 0x02.
  int32_t sizes[PropertyKindCount];
  std::memcpy(sizes, block.data() + block.size() - 64, sizeof sizes);
  int32_t mainLength = static_cast<int32_t>(block.size()) - 64;
  for (int32_t size : sizes) mainLength -= size;
  EXPECT_EQ(block.substr(mainLength - 2, 2), std::string("\x36\x02"));
  ASSERT_EQ(sizes[pkComponentRef], 4);
  int32_t stored;
  // The reference stream follows the Float, Scalar, Rect, Color and String streams, so its offset
  // is the main length plus their sizes.
  std::memcpy(&stored, block.data() + mainLength + sizes[pkFloat] + sizes[pkScalar] + sizes[pkRect] + sizes[pkColor] +
                           sizes[pkString], 4);
  EXPECT_EQ(stored, 103);

  auto back = Read(block);
  TKComponentList* read = static_cast<TLogicalGroup*>(back.get())->Children;
  TKComponent* readSelect = read->GetComponent(1);
  EXPECT_EQ(PropertyField<TKComponent*>(readSelect, Prop(readSelect, "State")), read->GetComponent(0));
  EXPECT_EQ(read->GetComponent(0)->ObjectId, 0);
}

// A property id the target's class does not have gives the target with a
// null declaration; written again, the reference is stored as an empty one
// rather than as one to the target's first property.
TEST_F(CoreTest, PropertyRefsToAMissingPropertyHaveNoDeclaration) {
  // Property 77 does not exist on TTestAll.
  auto root = Read(IdBlock(1, 1, 77));
  TTestAll* target = static_cast<TLogicalGroup*>(root.get())->Children->At<TTestAll>(0);
  EXPECT_EQ(target->PRef.Component, target);
  EXPECT_EQ(target->PRef.Property, nullptr);
  EXPECT_EQ(target->PRef.Index, 1);
  EXPECT_FALSE(target->PRef.IsSet());

  // Written again, the reference is stored as an empty one, while Ref still resolves to the
  // target.
  auto again = Read(WriteProject(root.get()));
  TTestAll* rewritten = static_cast<TLogicalGroup*>(again.get())->Children->At<TTestAll>(0);
  EXPECT_EQ(rewritten->PRef.Component, nullptr);
  EXPECT_EQ(rewritten->PRef.Property, nullptr);
  EXPECT_EQ(rewritten->Ref, rewritten);
}

TEST_F(CoreTest, KeepingObjectIdsForTools) {
  std::unique_ptr<TTestAll> tree(MakeEveryKindTree());
  std::string block = WriteProject(tree.get());
  // With ids kept, the components that are referred to carry positive ids; the unreferenced first
  // child keeps 0. Writing the tree again reproduces the block exactly.
  auto kept = Read(block, true);
  TTestAll* r = static_cast<TTestAll*>(kept.get());
  EXPECT_GT(r->ObjectId, 0);
  EXPECT_GT(r->List->At<TTestAll>(1)->ObjectId, 0);
  EXPECT_EQ(r->List->At<TTestAll>(0)->ObjectId, 0);  // nothing refers to it
  EXPECT_EQ(WriteProject(r), block);
}

// Files read whole (projects, sources, the files they name, data files, input
// scripts) must be regular files of at most MaxFileBytes: a device or a pipe
// could be read for ever.
TEST(ReadWholeFile, RefusesWhatIsNotARegularFileOfBoundedSize) {
  TempFolder folder;
  // A named pipe, a sparse file one byte over MaxFileBytes (resize_file sets the size without
  // writing the data), and a four-byte regular file.
  const fs::path fifo = folder / "fifo", sparse = folder / "sparse", small = folder / "small";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(small) << "four";
  std::ofstream(sparse).close();
  fs::resize_file(sparse, MaxFileBytes + 1);
  struct Case {
    std::string Path, Problem;
  } cases[] = {
      {"/dev/zero", "not a regular file"},     {fifo.string(), "not a regular file"},
      {folder.Path().string(), "not a regular file"}, {sparse.string(), "larger than 256 MiB"},
      {(folder / "missing").string(), "No such file"},
  };
  for (const Case& c : cases) {
    // Each path must be refused, with a problem text containing the expected words; "No such file"
    // comes from the system's error text.
    std::string bytes = "old", problem;
    EXPECT_FALSE(ReadWholeFile(c.Path, bytes, &problem)) << c.Path;
    EXPECT_NE(problem.find(c.Problem), std::string::npos) << c.Path << ": " << problem;
  }
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(small.string(), bytes));
  EXPECT_EQ(bytes, "four");
}
