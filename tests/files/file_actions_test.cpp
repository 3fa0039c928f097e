// Reading and writing data files through TKFile, TFileAction and
// TFileMoveData, in a scratch data folder and game folder per test.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "app/kapp.h"
#include "files/kfiles.h"
#include "gl_support.h"
#include "ktest.h"
#include "process.h"
#include "script/kscript.h"

using namespace kx;

namespace {

// Creates the parent folders and then writes the bytes unchanged. Tests use it to plant shipped
// files in the game folder and earlier contents in the data folder.
void PutFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Packs each word with its low byte first, so Words({0x01020304}) gives the bytes 04 03 02 01.
// Tests compare this against what the four-byte encoding writes.
std::string Words(std::initializer_list<uint32_t> words) {
  std::string bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; i++) bytes += static_cast<char>(w >> (8 * i));
  return bytes;
}

// Looks the property up by name in the component's declarations. The index picks an element of a
// multi-part property, e.g. 2 for CameraPosition's z.
KPropertyRef Ref(TKComponent* c, const char* property, int32_t index = 0) {
  return {c, GetProperties(c)->FindByName(property), index};
}

// Every test gets a fresh scratch root holding an absent data folder and a created "shipped" game
// folder, registered with the data folder first. It also gets a TKFile named "values" with the
// default encoding, which stores one byte per value.
class FileActions : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratch.Path();
    // Because the folder starts absent, tests can show that a refused, embedded or failed write
    // created nothing.
    data = root / "data" / "game";  // not there yet: made by the first write
    game = root / "shipped";
    fs::create_directories(game);
    // Order matters: later tests show that reads try the data folder before the game folder and
    // that writes go only to the data folder.
    SetFileFolders({data.string(), game.string()});
    file.reset(CreateComponent<TKFile>());
    file->FileName = "values";
  }

  // A variable holding `value`, kept for the test's lifetime.
  TDefineVariable* Variable(float value = 0) {
    auto* v = CreateComponent<TDefineVariable>();
    v->Value = value;
    // Kept in owned so that references into the variable stay valid across several Run calls, and
    // so it is freed at teardown.
    owned.emplace_back(v);
    return v;
  }
  TKApplication* Holder() {
    auto* a = CreateComponent<TKApplication>();
    // Also kept in owned, like the variables, for the same reasons.
    owned.emplace_back(a);
    return a;
  }
  // Appends a TFileMoveData to the list. The order of the Move calls fixes the order of the values
  // in the file.
  void Move(TKComponentList* list, const KPropertyRef& ref) { CreateComponent<TFileMoveData>(list)->Property = ref; }
  // Runs a throwaway TFileAction on f, or on the fixture's file when f is null. In these tests
  // action 0 reads, action 1 writes, and other values do nothing.
  void Run(uint8_t action, TKFile* f = nullptr) {
    std::unique_ptr<TFileAction> a(CreateComponent<TFileAction>());
    a->File = f ? f : file.get();
    a->Action = action;
    a->Execute();
  }
  // Returns an empty list when the folder does not exist. Tests use it to catch temporary files or
  // extra files left beside the expected ones.
  std::vector<std::string> DataFolderEntries() {
    std::vector<std::string> names;
    if (fs::exists(data))
      for (const auto& e : fs::directory_iterator(data)) names.push_back(e.path().filename().string());
    return names;
  }

  TempFolder scratch;
  fs::path root, data, game;
  std::unique_ptr<TKFile> file;
  std::vector<std::unique_ptr<TKComponent>> owned;
};

// ---------------------------------------------------------------------------
// Writing and reading values

TEST_F(FileActions, FourByteValuesKeepTheirBitsAndRoundTrip) {
  // Encoding 1 stores four bytes per value. The float Time is kept as its IEEE bits, the integer
  // -7 as 0xFFFFFFF9, and CameraPosition index 2 moves only z.
  file->Encoding = 1;
  TKApplication* a = Holder();
  a->Time = -1.25f;
  a->FixedFrameRate = -7;
  a->CameraPosition = {1, 2, 3};
  Move(file->OnWrite, Ref(a, "Time"));
  Move(file->OnWrite, Ref(a, "FixedFrameRate"));
  Move(file->OnWrite, Ref(a, "CameraPosition", 2));
  Run(1);
  EXPECT_EQ(FileBytes(data / "values"),
            Words({std::bit_cast<uint32_t>(-1.25f), static_cast<uint32_t>(-7), std::bit_cast<uint32_t>(3.0f)}));
  // WrittenName holds the composed name of the last file written.
  EXPECT_STREQ(file->WrittenName, "values");

  TKApplication* b = Holder();
  Move(file->OnRead, Ref(b, "Time"));
  Move(file->OnRead, Ref(b, "FixedFrameRate"));
  Move(file->OnRead, Ref(b, "CameraPosition", 2));
  // b is a fresh holder, so CameraPosition.x keeps its zero: only the referenced element is
  // filled.
  Run(0);
  EXPECT_EQ(b->Time, -1.25f);
  EXPECT_EQ(b->FixedFrameRate, -7);
  EXPECT_EQ(b->CameraPosition.z, 3.0f);
  EXPECT_EQ(b->CameraPosition.x, 0.0f);
}

// Values spanning several buffers come out whole and in order, and a second
// write replaces the file instead of appending to it.
TEST_F(FileActions, LongWritesSpanBuffersAndReplaceTheFile) {
  struct Case {
    uint8_t encoding;
    int values;
    size_t bytes;
  };
  // Expected sizes are values times bytes per value: 300 × 4 = 1200, 1100 × 1 = 1100, and 256 × 4
  // = 1024.
  for (Case c : {Case{1, 300, 1200}, Case{0, 1100, 1100}, Case{1, 256, 1024}}) {
    SCOPED_TRACE(std::to_string(c.values) + " values, encoding " + std::to_string(c.encoding));
    auto f = std::unique_ptr<TKFile>(CreateComponent<TKFile>());
    f->FileName = "long";
    f->Encoding = c.encoding;
    std::vector<TDefineVariable*> in, out;
    for (int i = 0; i < c.values; i++) {
      // Taking i % 256 keeps every value inside the one-byte range, so encoding 0 round-trips
      // exactly too.
      in.push_back(Variable(static_cast<float>(i % 256)));
      out.push_back(Variable(-1));
      Move(f->OnWrite, Ref(in.back(), "Value"));
      Move(f->OnRead, Ref(out.back(), "Value"));
    }
    Run(1, f.get());
    // The second, identical write checks replacement: had it appended, the size would be double
    // the expected count.
    Run(1, f.get());
    std::string bytes = FileBytes(data / "long");
    ASSERT_EQ(bytes.size(), c.bytes);
    const int last = c.values - 1;
    const float lastValue = static_cast<float>(last % 256);
    // The last value must sit at the very end, at offset last × 4 or last, which shows the values
    // stay in order across the whole file.
    EXPECT_EQ(bytes.substr(last * (c.encoding ? 4 : 1)),
              c.encoding ? Words({std::bit_cast<uint32_t>(lastValue)}) : std::string(1, static_cast<char>(last % 256)));
    Run(0, f.get());
    for (int i = 0; i < c.values; i++) ASSERT_EQ(out[i]->Value, static_cast<float>(i % 256)) << "value " << i;
  }
}

// A one-byte value is the float truncated toward zero, keeping the low byte. For example 300.7 →
// 300 → 44, -1.5 → -1 → 255, and -0.5 → 0. The out-of-range 1e20 gives 0.
TEST_F(FileActions, OneByteValuesAreTruncatedFloats) {
  struct Case {
    float value;
    uint8_t byte;
  };
  const Case cases[] = {{300.7f, 44}, {-1.5f, 255}, {255.9f, 255}, {0.7f, 0}, {-0.5f, 0}, {1e20f, 0}, {65.0f, 65}};
  std::vector<TDefineVariable*> back;
  for (const Case& c : cases) {
    Move(file->OnWrite, Ref(Variable(c.value), "Value"));
    back.push_back(Variable(-1));
    Move(file->OnRead, Ref(back.back(), "Value"));
  }
  Run(1);
  std::string bytes = FileBytes(data / "values");
  ASSERT_EQ(bytes.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(static_cast<uint8_t>(bytes[i]), cases[i].byte) << cases[i].value;
  }
  Run(0);
  // A byte reads back as its unsigned value, so -1.5 returns as 255, not as -1.
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(back[i]->Value, static_cast<float>(cases[i].byte));
}

// A move the data cannot satisfy leaves its property alone and consumes
// nothing; an unknown encoding neither reads nor writes.
TEST_F(FileActions, ShortDataLeavesPropertiesUnchanged) {
  struct Case {
    const char* what;
    uint8_t encoding;
    std::string bytes;  // "" with exists false: no file at all
    bool exists;
    std::vector<float> expected;  // after reading three values into 7, 8, 9
  };
  const std::string one = Words({std::bit_cast<uint32_t>(1.5f)});
  // Reading stops at the first move the remaining bytes cannot fill. With one value plus three
  // bytes, only the first variable gets 1.5, and 8 and 9 stay.
  const Case cases[] = {
      {"three bytes, four-byte values", 1, "abc", true, {7, 8, 9}},
      {"one value and three bytes", 1, one + "abc", true, {1.5f, 8, 9}},
      {"two one-byte values", 0, std::string("\x05\x06", 2), true, {5, 6, 9}},
      {"empty file", 0, "", true, {7, 8, 9}},
      {"missing file", 1, "", false, {7, 8, 9}},
      {"unknown encoding", 2, one + one + one, true, {7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The game folder is wiped so each case sees only its own file. Nothing is ever written to the
    // data folder here, so every read falls through to the game folder.
    fs::remove_all(game);
    if (c.exists) PutFile(game / "short", c.bytes);
    auto f = std::unique_ptr<TKFile>(CreateComponent<TKFile>());
    f->FileName = "short";
    f->Encoding = c.encoding;
    std::vector<TDefineVariable*> vars = {Variable(7), Variable(8), Variable(9)};
    for (TDefineVariable* v : vars) Move(f->OnRead, Ref(v, "Value"));
    Run(0, f.get());
    for (int i = 0; i < 3; i++) EXPECT_EQ(vars[i]->Value, c.expected[i]) << "value " << i;
  }
}

// A value read into script code is used by the code's next run.
TEST_F(FileActions, CodeReadsItsNewConstants) {
  // Builds code that returns its constant. The first run must give 7, proving the value changes
  // only after the file is read.
  auto* code = CreateComponent<TKExpression>();
  owned.emplace_back(code);
  // One local; local 0 = constant; return it.
  CreateComponent<TExpStackFrame>(code->Expression)->Size = 1;
  auto* constant = CreateComponent<TExpConstantInt>(code->Expression);
  CreateComponent<TExpAccessLocal>(code->Expression)->Kind = 1;
  auto* back = CreateComponent<TExpReturn>(code->Expression);
  back->HasFrame = back->HasReturnValue = 255;
  constant->Constant = 7;
  RunCode(code->Expression);
  EXPECT_EQ(ExpressionResult.I, 7);
  file->Encoding = 1;
  // The word is the integer 42 itself, not float bits. Constant is an integer property, so its
  // four bytes are taken as given.
  PutFile(game / "values", Words({42}));
  Move(file->OnRead, Ref(constant, "Constant"));
  Run(0);
  RunCode(code->Expression);
  EXPECT_EQ(ExpressionResult.I, 42);
}

// Encoding 3 is unknown, yet the write still creates or replaces the file. It just stores no
// values.
TEST_F(FileActions, UnknownEncodingWritesAnEmptyFile) {
  file->Encoding = 3;
  Move(file->OnWrite, Ref(Variable(5), "Value"));
  Run(1);
  ASSERT_TRUE(fs::exists(data / "values"));
  EXPECT_EQ(fs::file_size(data / "values"), 0u);
}

// ---------------------------------------------------------------------------
// Names and folders

TEST_F(FileActions, NumberedNamesComeFromTheReferencedFloat) {
  struct Case {
    float number;
    const char* name;
  };
  // The number appended to FileName is the referenced float truncated toward zero with its sign
  // kept: 3.9 → "3", -2.5 → "-2", and -0.5 → "-0", unlike 0 → "0".
  TKApplication* a = Holder();
  file->FileName = "score";
  file->FileNameFloatRef = Ref(a, "CameraPosition", 1);
  for (Case c : {Case{3.9f, "score3"}, Case{-2.5f, "score-2"}, Case{-0.5f, "score-0"}, Case{0, "score0"}}) {
    a->CameraPosition.y = c.number;
    Run(1);
    EXPECT_TRUE(fs::exists(data / c.name)) << c.name;
    EXPECT_STREQ(file->WrittenName, c.name);
  }
  // Each case wrote a differently named file, so four files remain.
  EXPECT_EQ(DataFolderEntries().size(), 4u);
  TDefineVariable* level = Variable();
  level->IntValue = 7;
  // With an integer property the name takes its value directly, giving "score7".
  file->FileNameFloatRef = Ref(level, "IntValue");
  Run(1);
  EXPECT_STREQ(file->WrittenName, "score7") << "an integer gives its value";
  // Pointing back at CameraPosition.y lets 12.2 truncate to 12. The read then finds the shipped
  // "score12" in the game folder, because the data folder has no such file.
  file->FileNameFloatRef = Ref(a, "CameraPosition", 1);

  PutFile(game / "score12", Words({std::bit_cast<uint32_t>(4.5f)}));
  TDefineVariable* v = Variable();
  file->Encoding = 1;
  Move(file->OnRead, Ref(v, "Value"));
  a->CameraPosition.y = 12.2f;
  Run(0);
  EXPECT_EQ(v->Value, 4.5f);
}

// A block may name a property that the target's class does not have: such
// a reference moves nothing and adds no number to the file name.
TEST_F(FileActions, ReferencesLoadedWithoutADeclarationMoveNothing) {
  // The group is written out and loaded again with unknown property ids. In the loaded copy, the
  // references then name properties the class does not declare.
  std::unique_ptr<TLogicalGroup> group(CreateComponent<TLogicalGroup>());
  auto* variable = CreateComponent<TDefineVariable>(group->Children);
  auto* numbered = CreateComponent<TKFile>(group->Children);
  numbered->FileName = "values";
  numbered->FileNameFloatRef = Ref(variable, "Value");
  Move(numbered->OnWrite, Ref(variable, "Value"));
  Move(numbered->OnRead, Ref(variable, "Value"));
  auto loaded = ReadBlock(WithUnknownPropertyIds(WriteProject(group.get())));
  TKComponentList* items = static_cast<TLogicalGroup*>(loaded.get())->Children;
  // From here on only the loaded copy is used. Items 0 and 1 are the variable and the file, in the
  // order they were created.
  items->At<TDefineVariable>(0)->Value = 5;

  Run(1, items->At<TKFile>(1));
  // The name gets no number, and the write still produces the file, but empty, because its move
  // wrote nothing.
  EXPECT_EQ(DataFolderEntries(), std::vector<std::string>{"values"});
  EXPECT_EQ(FileBytes(data / "values"), "");
  // The planted byte 42 is not read either, so the variable keeps 5.
  PutFile(data / "values", "\x2a");
  Run(0, items->At<TKFile>(1));
  EXPECT_EQ(items->At<TDefineVariable>(0)->Value, 5.0f);
}

// A refused name reads no data and writes nothing, but the lists still run
// as they do for a file that cannot be opened, so the game logic in them
// goes on.
TEST_F(FileActions, RefusedNamesTouchNoFileButTheListsRun) {
  // Files outside the data folder are planted with a known byte, so any read or overwrite through
  // a refused name would show.
  PutFile(game / "secret", "\x2a");
  PutFile(root / "outside", "\x2a");
  // The names cover parent steps, absolute, drive and backslash roots, lone dots, the empty name,
  // doubled and trailing separators, control characters, and a 256-character name.
  const std::string names[] = {"../shipped/secret", "../../outside", "saves/../../outside", "/etc/passwd",
                               "\\outside", "C:\\saves\\slot", ".", "..", "", "saves//slot", "saves/",
                               "tab\tname", "del\x7f", std::string(256, 'n')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    file->FileName = NewString(name);
    file->Encoding = 0;
    TDefineVariable* v = Variable(7);
    // The lists are cleared between cases so the probes count only this case's runs.
    file->OnRead->DestroyAll();
    file->OnWrite->DestroyAll();
    int reads = 0, writes = 0;
    Move(file->OnRead, Ref(v, "Value"));
    AddProbe(file->OnRead, [&] { reads++; });
    Move(file->OnWrite, Ref(v, "Value"));
    AddProbe(file->OnWrite, [&] { writes++; });
    testing::internal::CaptureStderr();
    // Read, write, read: the lists run twice for reading and once for writing even though the name
    // is refused. v stays 7 because no data moves.
    Run(0);
    Run(1);
    Run(0);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(v->Value, 7.0f);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(writes, 1);
    EXPECT_STREQ(file->WrittenName, "");
    // Across all three runs the refusal appears exactly once in the output.
    size_t first = said.find("cannot be used");
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("cannot be used", first + 1), std::string::npos) << said;
    // The name is printed with its control characters escaped, so no raw tab shows up in the
    // output.
    EXPECT_EQ(said.find('\t'), std::string::npos) << "control characters are escaped";
  }
  EXPECT_FALSE(fs::exists(root / "data")) << "nothing was written anywhere";
  EXPECT_EQ(FileBytes(root / "outside"), "\x2a");
}

// DataFilePath turns a name into a relative path or refuses it. Backslashes become slashes, "."
// steps drop out, and any ".." step is refused, while "..x" is kept. 255 characters pass and 256
// fail. The drive-like "c:x" fails, but "ab:c/d" passes.
TEST_F(FileActions, NamesBecomePathsInsideTheDataFolder) {
  struct Case {
    std::string name;
    std::string path;  // empty: refused
  };
  const Case cases[] = {
      {"score", "score"},
      {"..x", "..x"},
      {"a.b.c", "a.b.c"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"saves/slot1", "saves/slot1"},
      {"saves\\slot1", "saves/slot1"},
      {"a/b\\c/d", "a/b/c/d"},
      {"ab:c/d", "ab:c/d"},
      {std::string(255, 'n'), std::string(255, 'n')},
      {std::string(256, 'n'), ""},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"/", ""},
      {"/etc/passwd", ""},
      {"\\etc", ""},
      {"c:x", ""},
      {"C:\\x", ""},
      {"a//b", ""},
      {"a\\/b", ""},
      {"a/", ""},
      {"a/./b", "a/b"},
      {"./save", "save"},
      {".\\save", "save"},
      {"././a/./b", "a/b"},
      {"./", ""},
      {"a/.", ""},
      {"./.", ""},
      {"./../x", ""},
      {"a/../b", ""},
      {"..\\x", ""},
      {"line\n", ""},
      {"a/\x1f", ""},
      {"\x7f", ""},
  };
  for (const Case& c : cases) {
    std::string path;
    const bool usable = DataFilePath(c.name, path);
    // A case counts as accepted exactly when its expected path is non-empty.
    EXPECT_EQ(usable, !c.path.empty()) << '"' << c.name << '"';
    if (usable) {
      EXPECT_EQ(path, c.path) << '"' << c.name << '"';
    }
  }
}

// Games keep saves in folders of their own; projects made on Windows write
// the separator as '\'.
TEST_F(FileActions, NamesWithFoldersAreWrittenAndReadInsideTheDataFolder) {
  // The default encoding writes one byte per value, so 5 is stored as "\x05".
  TDefineVariable* v = Variable(5);
  Move(file->OnRead, Ref(v, "Value"));
  Move(file->OnWrite, Ref(v, "Value"));
  file->FileName = "saves/slot1";
  Run(1);
  EXPECT_EQ(FileBytes(data / "saves" / "slot1"), "\x05") << "the folders are made on the first write";
  EXPECT_STREQ(file->WrittenName, "saves/slot1");

  // Backslash separators also create nested folders, here saves/deep.
  file->FileName = "saves\\deep\\slot2";
  v->Value = 6;
  Run(1);
  EXPECT_EQ(FileBytes(data / "saves" / "deep" / "slot2"), "\x06");
  file->FileName = "saves/slot1";
  // Reading slot1 gives back the 5 it holds, even though v has since become 6.
  Run(0);
  EXPECT_EQ(v->Value, 5.0f);

  PutFile(game / "levels" / "one", "\x21");
  // This name exists only in the game folder, so the read falls back to it after missing in the
  // data folder.
  file->FileName = "levels\\one";
  Run(0);
  EXPECT_EQ(v->Value, 33.0f) << "a file shipped in a folder of the game is found";
}

// The length limit applies to the composed name: 254 'n' + "1" = 255 characters passes, while 254
// + "10" = 256 is refused. Only the first file therefore exists.
TEST_F(FileActions, ComposedNamesAreCheckedWhole) {
  TDefineVariable* number = Variable(1);
  file->FileName = NewString(std::string(254, 'n'));
  file->FileNameFloatRef = Ref(number, "Value");
  Run(1);
  EXPECT_TRUE(fs::exists(data / (std::string(254, 'n') + "1")));
  number->Value = 10;
  testing::internal::CaptureStderr();
  Run(1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be used"), std::string::npos);
  EXPECT_EQ(DataFolderEntries().size(), 1u);
}

TEST_F(FileActions, ReadsPreferTheDataFolderAndWritesGoThere) {
  TDefineVariable* v = Variable();
  Move(file->OnRead, Ref(v, "Value"));
  Move(file->OnWrite, Ref(v, "Value"));
  // Only the game folder holds the file at this point, so the first read uses it.
  PutFile(game / "values", "\x03");
  Run(0);
  EXPECT_EQ(v->Value, 3.0f) << "a file shipped with the game is found";

  v->Value = 9;
  Run(1);
  EXPECT_EQ(FileBytes(data / "values"), "\x09");
  EXPECT_EQ(FileBytes(game / "values"), "\x03") << "the shipped file is not written";
  v->Value = 0;
  Run(0);
  EXPECT_EQ(v->Value, 9.0f) << "the data folder comes first";
}

// The embedded bytes 11 and 12 are read in place of the shipped 0x63 bytes. A write with embedded
// data creates no data folder and records no name.
TEST_F(FileActions, EmbeddedBytesAreReadInsteadOfAFileAndNeverWritten) {
  uint8_t embedded[] = {11, 12};
  file->FileEmbedded = {2, embedded};
  PutFile(game / "values", "\x63\x63");
  TDefineVariable* a = Variable();
  TDefineVariable* b = Variable();
  Move(file->OnRead, Ref(a, "Value"));
  Move(file->OnRead, Ref(b, "Value"));
  Move(file->OnWrite, Ref(a, "Value"));
  Run(0);
  EXPECT_EQ(a->Value, 11.0f);
  EXPECT_EQ(b->Value, 12.0f);
  Run(1);
  EXPECT_FALSE(fs::exists(data));
  EXPECT_STREQ(file->WrittenName, "");
  // Cleared before the local array goes out of scope, because the fixture's file outlives this
  // test body.
  file->FileEmbedded = {0, nullptr};
}

// ---------------------------------------------------------------------------
// Replacing files

TEST_F(FileActions, WritesLeaveNoTemporaryFiles) {
  // Two replacements of an existing file leave one file holding just the new byte, with nothing of
  // the old contents and no leftover entries.
  Move(file->OnWrite, Ref(Variable(1), "Value"));
  PutFile(data / "values", "old contents");
  Run(1);
  Run(1);
  EXPECT_EQ(FileBytes(data / "values"), "\x01");
  EXPECT_EQ(DataFolderEntries(), std::vector<std::string>{"values"});
}

// A disk that fills up part way through (here a file-size limit) must not
// cost the previous file.
TEST_F(FileActions, AFailedWriteKeepsThePreviousFile) {
  // 300 four-byte values make 1200 bytes, more than the 1000-byte file-size limit set below.
  file->Encoding = 1;
  for (int i = 0; i < 300; i++) Move(file->OnWrite, Ref(Variable(static_cast<float>(i)), "Value"));
  PutFile(data / "values", "previous");

  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // With SIGXFSZ ignored, going over the limit makes the write fail with an error instead of
  // ending the test process.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &limited);
  testing::internal::CaptureStderr();
  Run(1);
  // The limit and the handler are restored before any assertion, so a failure cannot leave them in
  // place.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  std::string said = testing::internal::GetCapturedStderr();

  EXPECT_EQ(FileBytes(data / "values"), "previous");
  EXPECT_EQ(DataFolderEntries(), std::vector<std::string>{"values"});
  EXPECT_NE(said.find("previous file is kept"), std::string::npos) << said;
  // Without the limit the same write succeeds with all 1200 bytes.
  Run(1);
  EXPECT_EQ(fs::file_size(data / "values"), 1200u);
}

TEST_F(FileActions, ADataFolderThatCannotBeMadeWritesNothing) {
  // A plain file sits where the data folder's parent must be, so the folder cannot be created.
  PutFile(root / "plain", "x");
  SetFileFolders({(root / "plain" / "data").string(), game.string()});
  Move(file->OnWrite, Ref(Variable(1), "Value"));
  testing::internal::CaptureStderr();
  Run(1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot write"), std::string::npos);
  EXPECT_EQ(FileBytes(root / "plain"), "x");
}

// ---------------------------------------------------------------------------
// What does nothing

TEST_F(FileActions, OtherActionsStrayMovesAndNestedActionsDoNothing) {
  TDefineVariable* v = Variable(5);
  Move(file->OnRead, Ref(v, "Value"));
  Move(file->OnWrite, Ref(v, "Value"));
  PutFile(game / "values", "\x01");
  // Actions 2 and 255 neither read the shipped byte nor create the data folder.
  Run(2);
  Run(255);
  EXPECT_EQ(v->Value, 5.0f);
  EXPECT_FALSE(fs::exists(data));

  // A move executed on its own, outside any file action, changes nothing.
  std::unique_ptr<TFileMoveData> stray(CreateComponent<TFileMoveData>());
  stray->Property = Ref(v, "Value");
  stray->Execute();
  EXPECT_EQ(v->Value, 5.0f);

  auto other = std::unique_ptr<TKFile>(CreateComponent<TKFile>());
  other->FileName = "other";
  // The nested write inside OnWrite does not produce "other". The outer write still stores 5 and 6
  // in order, and its output is captured and dropped.
  auto* nested = CreateComponent<TFileAction>(file->OnWrite);
  nested->File = other.get();
  nested->Action = 1;
  Move(file->OnWrite, Ref(Variable(6), "Value"));
  testing::internal::CaptureStderr();
  Run(1);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(data / "other"));
  EXPECT_EQ(FileBytes(data / "values"), "\x05\x06") << "the outer action goes on";

  // Executing an action with no File set must simply return.
  std::unique_ptr<TFileAction> empty(CreateComponent<TFileAction>());
  empty->Execute();  // no file
}

// Moves touch only the bytes a property owns and never overwrite a pointer.
TEST_F(FileActions, MovesStayInsideTheirProperty) {
  // Reading FrameRateStyle stores only 0xA4, the low byte of the first word. The Caption string is
  // refused with a message naming it, yet its word is still used up, because the third word
  // reaches ClearColor index 3.
  file->Encoding = 1;
  PutFile(game / "values", Words({0xA1A2A3A4u, 0xB1B2B3B4u, 0xC1C2C3C4u}));
  TKApplication* a = Holder();
  a->Caption = "title";
  a->FixedFrameRate = 0x11223344;
  Move(file->OnRead, Ref(a, "FrameRateStyle"));
  Move(file->OnRead, Ref(a, "Caption"));
  Move(file->OnRead, Ref(a, "ClearColor", 3));
  testing::internal::CaptureStderr();
  Run(0);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(a->FrameRateStyle, 0xA4);
  EXPECT_EQ(a->FixedFrameRate, 0x11223344) << "the field after the byte is untouched";
  EXPECT_STREQ(a->Caption, "title");
  EXPECT_NE(said.find("Caption"), std::string::npos) << said;
  EXPECT_EQ(std::bit_cast<uint32_t>(a->ClearColor.a), 0xC1C2C3C4u) << "the third value lands in the fourth word";
}

// ---------------------------------------------------------------------------
// Number text and folders

TEST(FloatToIntText, TruncatesTowardZeroWithTheSignOfTheValue) {
  // Truncates toward zero, keeping a minus sign for negative values, so -0.5 gives "-0" while -0.0
  // gives "0". 1e20 and NaN give "2147483648", and -1e20 gives "-2147483648". 2147483520 is the
  // largest float below 2^31.
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, "0"},           {0.5f, "0"},
      {-0.5f, "-0"},         {3.9f, "3"},
      {-2.5f, "-2"},         {100.0f, "100"},
      {2147483520.0f, "2147483520"},           {-2147483648.0f, "-2147483648"},
      {1e20f, "2147483648"}, {-1e20f, "-2147483648"},
      {std::nanf(""), "2147483648"},           {-0.0f, "0"},
  };
  for (const Case& c : cases) {
    char text[FloatToIntTextSize];
    // Filling the buffer with 'x' makes a missing terminator show up in STREQ. The returned length
    // must equal the text's length without the terminator.
    std::memset(text, 'x', sizeof text);
    int length = FloatToIntText(text, c.value);
    EXPECT_STREQ(text, c.text) << c.value;
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.text)));
  }
}

// Saves XDG_DATA_HOME and HOME, then restores or unsets each one, so the environment changes in a
// test do not leak into later tests.
class FileFolderDefaults : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "HOME"})
      if (const char* value = getenv(name)) saved[name] = value;
  }
  void TearDown() override {
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      if (saved.count(name)) setenv(name, saved[name].c_str(), 1);
      else unsetenv(name);
    }
  }
  std::map<std::string, std::string> saved;
};

// An absolute XDG_DATA_HOME gives <xdg>/korrix/<project stem>, while an unset or relative one
// falls back to HOME/.local/share/korrix. With no project, the executable's name and folder are
// used. An explicit data folder wins outright. The game folder is the project's folder, or "." for
// a bare name.
TEST_F(FileFolderDefaults, DataAndGameFolders) {
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* dataDir;
    const char* project;
    const char* data;
    const char* gameFolder;
  };
  const Case cases[] = {
      {"/xdg", "", "/games/space.dat", "/xdg/korrix/space", "/games"},
      {nullptr, "", "/games/space.kxp", "/home/player/.local/share/korrix/space", "/games"},
      {"relative/xdg", "", "/games/space.dat", "/home/player/.local/share/korrix/space", "/games"},
      {"", "", "", "/home/player/.local/share/korrix/mygame", "/opt/mygame/bin"},
      {"/xdg", "/saves", "/games/space.dat", "/saves", "/games"},
      {"/xdg", "", "space.dat", "/xdg/korrix/space", "."},
  };
  setenv("HOME", "/home/player", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + c.dataDir + " " + c.project);
    if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1);
    else unsetenv("XDG_DATA_HOME");
    // The third argument is the executable's path, used when the project is empty.
    KFileFolders f = FileFoldersFor(c.dataDir, c.project, "/opt/mygame/bin/mygame");
    EXPECT_EQ(f.DataFolder, c.data);
    EXPECT_EQ(f.GameFolder, c.gameFolder);
  }
}

}  // namespace
