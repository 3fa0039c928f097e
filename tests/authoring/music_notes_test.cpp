// The music notation: what it reads to, the dump that writes it back, and
// its mistakes.
#include <random>

#include "audio/kaudio.h"
#include "authoring_test.h"

using namespace kx;

namespace {

std::string WithNotes(const std::string& notes) {
  return "<KApplication><Content><Music Name=\"M\"><MusicData format=\"notes\">" + notes +
         "</MusicData></Music></Content></KApplication>";
}

std::string WithHex(const std::string& hex) {
  return "<KApplication><Content><Music Name=\"M\"><MusicData>" + hex + "</MusicData></Music></Content></KApplication>";
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) out += std::string{digits[b >> 4], digits[b & 15], ' '};
  return out;
}

std::string MusicBytes(const std::string& source) {
  Loaded loaded = BuildAndLoad(source);
  TMusic* music = loaded.As<TMusic>("M");
  if (!music) return "<no music>";
  return Hex(std::string(reinterpret_cast<const char*>(music->MusicData.Data), music->MusicData.Size));
}

}  // namespace

TEST(MusicNotes, ReadToTheStreamTheyDescribe) {
  struct Case {
    const char* Notes;
    const char* Bytes;
  };
  const Case cases[] = {
      // A4 is 69 (0x45); the default length 25 and velocity 100; no wait after the last note.
      {"A4", "00 90 45 19 64 "},
      {"C4:50@127 +200 C#4 Db4", "00 90 3C 32 7F 81 48 90 3D 19 64 00 90 3D 19 64 "},
      {"C-1 G9 n200 B#3 Cb4", "00 90 00 19 64 00 90 7F 19 64 00 90 C8 19 64 00 90 3C 19 64 00 90 3B 19 64 "},
      {"ch 3 prog 2 vol 90 len 10 vel 80 E2 +5", "00 C3 02 00 B3 5A 00 93 28 0A 50 05 "},
      // step waits after each note or chord; r rests a step; waits add up.
      {"step 25 C4 [E4 G4] r +3 +2 D4", "00 90 3C 19 64 19 90 40 19 64 00 90 43 19 64 37 90 3E 19 64 19 "},
      {"pattern Beat { C2 +10 } repeat 2 { play Beat } event 3 // the end", "00 90 24 19 64 0A 90 24 19 64 0A 30 "},
      {"+0", "00 "},
      {"", "00 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Notes);
    EXPECT_EQ(MusicBytes(WithNotes(c.Notes)), c.Bytes);
  }
}

// Every stream the runtime reads dumps as notes where the notes read back
// to the same bytes, and as hexadecimal where they cannot (a number in
// more bytes than it needs, a stream cut off).
TEST(MusicNotes, DumpWritesNotesWhereTheyComeBackExactly) {
  struct Case {
    const char* Hex;
    bool AsNotes;
  };
  const Case cases[] = {
      {"00 C0 00 00 91 2D 14 64 19 93 48 81 06 6E 00 B2 7F 00 3F 81 00", true},
      {"05", true},
      {"00 90 3C 19 64", true},
      {"80 05 90 3C 19 64", false},  // 5 written in two bytes
      {"00 90 3C", false},           // cut off inside a note
      {"00 B0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Hex);
    KxcProject built = BuildProject("m.kxp", WithHex(c.Hex));
    std::string dumped = DumpProject(reinterpret_cast<const uint8_t*>(built.Block.data()), static_cast<int32_t>(built.Block.size()));
    EXPECT_EQ(dumped.find("format=\"notes\"") != std::string::npos, c.AsNotes) << dumped;
    EXPECT_EQ(DumpAndRebuild(built.Block), built.Block);
  }
  // Random well-formed streams of every event kind.
  std::mt19937 random(7);
  for (int round = 0; round < 200; round++) {
    std::string hex = "00 ";
    for (int e = 0, n = random() % 12; e < n; e++) {
      const char* kinds[] = {"9", "B", "C", "3"};
      int kind = random() % 4;
      hex += std::string(kinds[kind]) + "0123456789ABCDEF"[random() % 16] + " ";
      if (kind < 3) hex += Hex(std::string(1, static_cast<char>(random() % 256)));
      if (kind == 0) hex += (random() % 2 ? "81 " : "") + Hex(std::string(1, static_cast<char>(random() % 128))) +
                            Hex(std::string(1, static_cast<char>(random() % 256)));
      if (e + 1 < n || random() % 2) hex += Hex(std::string(1, static_cast<char>(random() % 128)));
    }
    SCOPED_TRACE(hex);
    KxcProject built = BuildProject("m.kxp", WithHex(hex));
    std::string dumped = DumpProject(reinterpret_cast<const uint8_t*>(built.Block.data()), static_cast<int32_t>(built.Block.size()));
    ASSERT_NE(dumped.find("format=\"notes\""), std::string::npos) << dumped;
    ASSERT_EQ(DumpAndRebuild(built.Block), built.Block) << dumped;
  }
}

TEST(MusicNotes, MistakesAreNamedWhereTheyAre) {
  struct Case {
    const char* Notes;  // "@" marks the place
    const char* Message;
  };
  const Case cases[] = {
      {"C4 @H4", "unknown word \"H4\" in music notes"},
      {"@C10", "an octave 10 is above 9"},
      {"@G#9", "\"G#9\" is outside C-1..G9"},
      {"C4 ch @16", "a channel 16 is above 15"},
      {"@C4:x", "a length is a whole number, not \"x\""},
      {"play @Riff", "no pattern named \"Riff\""},
      {"repeat 2 @{ C4", "this { is not closed"},
      {"[C4 @[E4]]", "chords do not nest"},
      {"event @9", "event types 9, 11 and 12 carry data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Notes);
    ExpectErrorAtMark(WithNotes(c.Notes), c.Message);
  }
  // Repeats of nothing are bounded too.
  EXPECT_NE(BuildError(WithNotes("repeat 10000 { repeat 10000 { repeat 10000 { } } }")).find("the music expands to too much"),
            std::string::npos);
  EXPECT_NE(BuildError("<KApplication><Content><Sound><SampleData format=\"notes\">C4</SampleData></Sound></Content></KApplication>")
                .find("only a Music's MusicData is written in notes"),
            std::string::npos);
}
