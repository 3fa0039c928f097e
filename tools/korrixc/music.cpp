// Music event streams: decoding and encoding the bytes, and the readable
// notation of sources (docs/authoring.md, "Music notation"), which reads
// into exactly the bytes it is written from.
#include <algorithm>
#include <cctype>
#include <map>

#include "audio/kaudio.h"
#include "korrixc/korrixc_local.h"

namespace kxc {
namespace {

// Converts music event streams between bytes, a readable notation and back. The bytes are a
// variable-length delta, then events, each a status byte whose high nibble is the type and low
// nibble the channel, followed by data that depends on the type and then the next delta. A delta
// left after the last event is the stream's end delta. DecodeMusic and EncodeMusic move between
// bytes and KMusicStream, and FormatMusic decodes bytes into notation words. KMusicReader splits
// notation into words, runs them into a KMusicStream through Emit and encodes it, so reading
// FormatMusic's text gives back the bytes it decoded.
constexpr uint8_t kNote = 9, kVolume = 11, kProgram = 12;
constexpr uint32_t kDefaultLength = 25, kDefaultVelocity = 100;
constexpr size_t kMaxEvents = 1 << 22;  // what a stream expands to at most
constexpr size_t kWrapAfter = 64;       // characters of a dumped line

// The low nibble is the channel, as Emit builds it: status 0x93 is type 9, a note, on channel 3.
uint8_t TypeOf(uint8_t status) { return status >> 4; }

// A number in as few bytes as it takes; a longer form of the same number
// is refused, since it would not come back.
bool ReadNumber(const uint8_t* data, int32_t size, int32_t& at, uint32_t& value) {
  // Groups of seven bits, most significant first, where a set top bit means another byte follows:
  // bytes 0x82 0x2C read as 2 * 128 + 44 = 300. Running out before a byte with a clear top bit
  // fails, and so does an empty range.
  value = 0;
  for (int32_t first = at; at < size;) {
    uint8_t byte = data[at++];
    // A first byte of 0x80 is a zero group with more to come, the longer form refused above. The
    // other test refuses a value that the next shift by seven would carry past 32 bits.
    if ((at - 1 == first && byte == 0x80) || value > (UINT32_MAX >> 7)) return false;
    value = value << 7 | (byte & 127);
    if (!(byte & 128)) return true;
  }
  return false;
}

// Collects seven-bit groups least significant first, then writes them most significant first with
// the top bit set on all but the last: 300 gives groups 44 and 2, written 0x82 0x2C. Zero writes
// the single byte 0, and five groups cover 35 bits, enough for any 32-bit value.
void WriteNumber(std::string& out, uint32_t value) {
  char groups[5];
  int n = 0;
  do groups[n++] = static_cast<char>(value & 127), value >>= 7;
  while (value);
  while (n > 1) out += static_cast<char>(groups[--n] | 0x80);
  out += groups[0];
}

// Reads the status byte, then the data its type needs: one byte for volume and program, and a note
// number, duration and velocity byte for a note. Other types take nothing more, and running out of
// bytes inside an event fails.
bool ReadEvent(const uint8_t* data, int32_t size, int32_t& at, KMusicEvent& e) {
  if (at >= size) return false;
  e.Status = data[at++];
  uint8_t type = TypeOf(e.Status);
  if (type == kVolume || type == kProgram) return at < size && ((e.Data = data[at++]), true);
  if (type != kNote) return true;
  if (at >= size) return false;
  e.Data = data[at++];
  return ReadNumber(data, size, at, e.Duration) && at < size && ((e.Velocity = data[at++]), true);
}

}  // namespace

// The bytes must start with a delta, so zero bytes fail. Each event takes the delta read before
// it. If the bytes end right after an event, there is no end delta; if one more delta is read and
// the bytes end there, it becomes EndDelta. On failure, out keeps the events decoded so far.
bool DecodeMusic(const uint8_t* data, int32_t size, KMusicStream& out) {
  out = {};
  int32_t at = 0;
  uint32_t delta;
  if (!ReadNumber(data, size, at, delta)) return false;
  while (at < size) {
    KMusicEvent e;
    e.Delta = delta;
    if (!ReadEvent(data, size, at, e)) return false;
    out.Events.push_back(e);
    if (at == size) return true;
    if (!ReadNumber(data, size, at, delta)) return false;
  }
  out.HasEndDelta = true;
  out.EndDelta = delta;
  return true;
}

std::string EncodeMusic(const KMusicStream& stream) {
  std::string out;
  for (const KMusicEvent& e : stream.Events) {
    WriteNumber(out, e.Delta);
    out += static_cast<char>(e.Status);
    uint8_t type = TypeOf(e.Status);
    if (type == kVolume || type == kProgram || type == kNote) out += static_cast<char>(e.Data);
    if (type != kNote) continue;
    WriteNumber(out, e.Duration);
    out += static_cast<char>(e.Velocity);
  }
  // An empty stream still needs a delta, since DecodeMusic refuses zero bytes: with EndDelta 0 it
  // encodes as the single byte 0, which decodes back to no events with HasEndDelta set.
  if (stream.HasEndDelta || stream.Events.empty()) WriteNumber(out, stream.EndDelta);
  return out;
}

// ---------------------------------------------------------------------------
// Writing the notation

namespace {

const char* const kPitchNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// C4 is note 60 and A4 note 69 (440 Hz); notes above 127 have no name.
std::string NoteName(uint8_t note) {
  // The octave is note / 12 - 1: 60 gives C4, 61 C#4, 0 C-1 and 127 G9. Higher notes are written n
  // and the number, which Note reads back up to 255.
  if (note > 127) return "n" + std::to_string(note);
  return kPitchNames[note % 12] + std::to_string(note / 12 - 1);
}

// The value most notes have, so the notation need not repeat it.
template <class Field> uint32_t MostCommon(const std::vector<KMusicEvent>& events, Field field, uint32_t otherwise) {
  std::map<uint32_t, size_t> counts;
  for (const KMusicEvent& e : events)
    if (TypeOf(e.Status) == kNote) counts[field(e)]++;
  auto best = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
  return best == counts.end() ? otherwise : best->first;
}

// Length and velocity are left out when they equal the defaults written at the head of the text,
// which the reader restores from len and vel. Types without data are written as event and the type
// number, which Setting reads back.
std::string EventText(const KMusicEvent& e, uint32_t length, uint32_t velocity) {
  switch (TypeOf(e.Status)) {
    case kVolume: return "vol " + std::to_string(e.Data);
    case kProgram: return "prog " + std::to_string(e.Data);
    case kNote: {
      std::string out = NoteName(e.Data);
      if (e.Duration != length) out += ":" + std::to_string(e.Duration);
      if (e.Velocity != velocity) out += "@" + std::to_string(e.Velocity);
      return out;
    }
    default: return "event " + std::to_string(TypeOf(e.Status));
  }
}

}  // namespace

// Returns an empty string when there are no bytes or they do not decode. The len and vel words
// lead, so the reader starts from the same defaults that EventText leaves out.
std::string FormatMusic(const uint8_t* data, int32_t size, const std::string& indent) {
  KMusicStream stream;
  if (size <= 0 || !DecodeMusic(data, size, stream)) return "";
  uint32_t length = MostCommon(stream.Events, [](const KMusicEvent& e) { return e.Duration; }, kDefaultLength);
  uint32_t velocity = MostCommon(stream.Events, [](const KMusicEvent& e) { return uint32_t{e.Velocity}; }, kDefaultVelocity);
  std::vector<std::string> words = {"len " + std::to_string(length), "vel " + std::to_string(velocity)};
  // Channel 0 is also where the reader starts, so a ch word appears only where the channel
  // changes.
  int channel = 0;
  for (const KMusicEvent& e : stream.Events) {
    if ((e.Status & 15) != channel) words.push_back("ch " + std::to_string(channel = e.Status & 15));
    // A zero delta is left out because the reader gives an event a delta of 0 when no wait
    // precedes it.
    if (e.Delta) words.push_back("+" + std::to_string(e.Delta));
    words.push_back(EventText(e, length, velocity));
  }
  // This uses the same condition as EncodeMusic. An end delta of 0 still writes +0, because Wait
  // marks anyDelta_ even for 0 and Read then sets HasEndDelta again.
  if (stream.HasEndDelta || stream.Events.empty()) words.push_back("+" + std::to_string(stream.EndDelta));
  std::string out, line;
  for (const std::string& w : words) {
    // Each ch word starts a new line. Otherwise a line breaks before a word that would take it
    // past kWrapAfter, counted without the joining space. A word on an empty line stays whole
    // however long it is.
    bool breakBefore = w.starts_with("ch ") || line.size() + w.size() > kWrapAfter;
    if (!line.empty() && breakBefore) out += indent + line + "\n", line.clear();
    line += (line.empty() ? "" : " ") + w;
  }
  return out + indent + line + "\n";
}

// ---------------------------------------------------------------------------
// Reading the notation

namespace {

// Pos is the word's offset in the text, which CodeTextError uses to place its message.
struct KWord {
  std::string Text;
  size_t Pos;
};

bool IsBracket(char c) { return std::string_view("[]{}").find(c) != std::string_view::npos; }

// // starts a comment to the end of the line, and each bracket is a word of its own even when
// written against others, so [C4 E4] gives [, C4, E4 and ].
std::vector<KWord> SplitWords(const std::string& text) {
  std::vector<KWord> words;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
    } else if (std::isspace(static_cast<unsigned char>(text[i]))) {
      i++;
    } else if (IsBracket(text[i])) {
      words.push_back({std::string(1, text[i]), i});
      i++;
    } else {
      size_t end = i;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && !IsBracket(text[end]) &&
             text.compare(end, 2, "//") != 0)
        end++;
      words.push_back({text.substr(i, end - i), i});
      i = end;
    }
  }
  return words;
}

// Run and Word walk ranges of words_ by index, so patterns and repeats reread the same words
// instead of copying them. Settings persist in the members and apply to every word read after
// them, inside a pattern or not.
class KMusicReader {
 public:
  // Keeps a reference to text, so the reader must not outlive it.
  explicit KMusicReader(const MappedText& text) : text_(text), words_(SplitWords(text.Text)) {}
  std::string Read();

 private:
  const MappedText& text_;
  std::vector<KWord> words_;
  size_t next_ = 0;
  // Holds the index of the first word after the pattern's { and the index of its }.
  std::map<std::string, std::pair<size_t, size_t>, std::less<>> patterns_;  // word range of the body
  KMusicStream stream_;
  uint32_t pending_ = 0;
  // Set by every wait, even +0, and cleared by Emit; Read uses it to tell a stream ending in a
  // zero wait from one ending at an event.
  bool anyDelta_ = false;
  // step_ is the wait added after each note outside a chord, after each ], and for r; it is 0
  // until a step word sets it.
  uint32_t channel_ = 0, length_ = kDefaultLength, velocity_ = kDefaultVelocity, step_ = 0;
  int chord_ = 0;
  int depth_ = 0;
  size_t work_ = 0;  // words read, counting repeats: bounds what repeats of nothing cost

  [[noreturn]] void Fail(const KWord& w, const std::string& message) const { throw CodeTextError(text_, w.Pos, message); }
  const KWord& Take(const char* what);
  uint32_t Number(const KWord& w, std::string_view digits, uint32_t max, const char* what) const;
  uint32_t NumberAfter(uint32_t max, const char* what) {
    const KWord& n = Take(what);
    return Number(n, n.Text, max, what);
  }
  void Spend(const KWord& w);
  void Run(size_t from, size_t to);
  void Word(size_t& i, size_t to);
  void Setting(const KWord& w, size_t& i, size_t to);
  size_t Block(size_t open, size_t to) const;
  void Wait(const KWord& w, uint32_t hundredths);
  void Emit(const KWord& w, KMusicEvent e);
  void Note(const KWord& w);
  void AfterNote(const KWord& w) {
    if (!chord_ && step_) Wait(w, step_);
  }
};

const KWord& KMusicReader::Take(const char* what) {
  if (next_ >= words_.size())
    throw CodeTextError(text_, text_.Text.size(), std::string("the music notes end where ") + what + " was expected");
  return words_[next_++];
}

// At most ten digits fit in 64 bits before the check against max, so 9999999999 is refused as
// above UINT32_MAX rather than wrapping. An empty digit string, as in a bare +, is refused as not
// a number.
uint32_t KMusicReader::Number(const KWord& w, std::string_view digits, uint32_t max, const char* what) const {
  uint64_t n = 0;
  if (digits.empty() || digits.size() > 10 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    Fail(w, std::string(what) + " is a whole number, not \"" + std::string(digits) + "\"");
  for (char c : digits) n = n * 10 + (c - '0');
  if (n > max) Fail(w, std::string(what) + " " + std::string(digits) + " is above " + std::to_string(max));
  return static_cast<uint32_t>(n);
}

// A pending wait of 4294967290 followed by +10 fails here instead of wrapping.
void KMusicReader::Wait(const KWord& w, uint32_t hundredths) {
  if (pending_ > UINT32_MAX - hundredths) Fail(w, "the wait before this point is too long");
  pending_ += hundredths;
  anyDelta_ = true;
}

// The type goes into the high nibble of Status with channel_ below it, the pending wait becomes
// the delta, and a new wait begins. The cap bounds what a few repeats can expand into.
void KMusicReader::Emit(const KWord& w, KMusicEvent e) {
  if (stream_.Events.size() >= kMaxEvents) Fail(w, "the music expands to more than " + std::to_string(kMaxEvents) + " events");
  e.Delta = pending_;
  e.Status = static_cast<uint8_t>(e.Status << 4 | channel_);
  stream_.Events.push_back(e);
  pending_ = 0;
  anyDelta_ = false;
}

// C4, F#3, Bb5, C-1, n200; then :length and @velocity, in that order.
void KMusicReader::Note(const KWord& w) {
  // Word sends here only words starting with n or A..G, so pitch[0] - 'A' stays within the seven
  // table entries.
  const std::string& t = w.Text;
  size_t end = t.find_first_of(":@");
  std::string_view pitch = std::string_view(t).substr(0, end);
  uint32_t note;
  if (pitch[0] == 'n') {
    note = Number(w, pitch.substr(1), 255, "a note number");
  } else {
    static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    int value = kSemitone[pitch[0] - 'A'];
    size_t i = 1;
    if (i < pitch.size() && (pitch[i] == '#' || pitch[i] == 'b')) value += pitch[i++] == '#' ? 1 : -1;
    bool minus = i < pitch.size() && pitch[i] == '-';
    uint32_t octave = Number(w, pitch.substr(i + minus), 9, "an octave");
    // A sharp adds one and a flat takes one away. F#3 is (3 + 1) * 12 + 6 = 54, Bb5 is 6 * 12 + 10
    // = 82, and C-1 is (1 - 1) * 12 + 0 = 0.
    int n = (minus ? 1 - static_cast<int>(octave) : static_cast<int>(octave) + 1) * 12 + value;
    if (minus && octave != 1) Fail(w, "the lowest octave is -1");
    if (n < 0 || n > 127) Fail(w, "\"" + std::string(pitch) + "\" is outside C-1..G9 (write n and a number for others)");
    note = static_cast<uint32_t>(n);
  }
  KMusicEvent e{0, kNote, static_cast<uint8_t>(note), length_, static_cast<uint8_t>(velocity_)};
  std::string_view rest = end == std::string::npos ? "" : std::string_view(t).substr(end);
  if (rest.starts_with(":")) {
    size_t at = rest.find('@');
    // Takes the digits between : and @, or up to the end when there is no @: C4:50@90 gives 50 and
    // leaves @90.
    e.Duration = Number(w, rest.substr(1, at == std::string::npos ? at : at - 1), UINT32_MAX, "a length");
    rest = at == std::string::npos ? "" : rest.substr(at);
  }
  if (rest.starts_with("@")) e.Velocity = static_cast<uint8_t>(Number(w, rest.substr(1), 255, "a velocity"));
  else if (!rest.empty()) Fail(w, "after a note come :length and then @velocity");
  Emit(w, e);
  // Inside a chord the notes share a start, and ] applies the step once for all of them.
  AfterNote(w);
}

// The word after the brace that closes the one at `open`.
size_t KMusicReader::Block(size_t open, size_t to) const {
  int level = 0;
  for (size_t i = open; i < to; i++) {
    level += words_[i].Text == "{" ? 1 : words_[i].Text == "}" ? -1 : 0;
    if (level == 0) return i + 1;
  }
  Fail(words_[open], "this { is not closed");
}

void KMusicReader::Setting(const KWord& w, size_t& i, size_t to) {
  // Points the Take cursor at the word after the setting, then moves i past what was taken.
  // Channel is capped at 15 because Emit puts it in a nibble.
  next_ = i;
  const std::string& t = w.Text;
  if (t == "ch") channel_ = NumberAfter(15, "a channel");
  else if (t == "len") length_ = NumberAfter(UINT32_MAX, "a length");
  else if (t == "vel") velocity_ = NumberAfter(255, "a velocity");
  else if (t == "step") step_ = NumberAfter(UINT32_MAX, "a step");
  else if (t == "vol") Emit(w, {0, kVolume, static_cast<uint8_t>(NumberAfter(255, "a volume"))});
  else if (t == "prog") Emit(w, {0, kProgram, static_cast<uint8_t>(NumberAfter(255, "a program"))});
  else if (t == "event") {
    const KWord& type = Take("an event type");
    uint32_t n = Number(type, type.Text, 15, "an event type");
    // The other types from 0 to 15 are written as a bare status byte.
    if (n == kNote || n == kVolume || n == kProgram) Fail(type, "event types 9, 11 and 12 carry data: write a note, vol or prog");
    Emit(w, {0, static_cast<uint8_t>(n)});
  }
  i = next_;
  if (i > to) Fail(w, "\"" + t + "\" needs a number after it");
}

// Repeats multiply what is read: the words read and the rounds of repeats
// are bounded, so that no notes take long to read.
void KMusicReader::Spend(const KWord& w) {
  if (++work_ > 4 * kMaxEvents)
    Fail(w, "the music expands to too much: repeats and patterns read more than " + std::to_string(4 * kMaxEvents) + " words");
}

// Advances i past the word and any words it consumes; to ends the range being run.
void KMusicReader::Word(size_t& i, size_t to) {
  const KWord& w = words_[i++];
  Spend(w);
  const std::string& t = w.Text;
  if (t == "ch" || t == "len" || t == "vel" || t == "step" || t == "vol" || t == "prog" || t == "event") return Setting(w, i, to);
  if (t[0] == '+') return Wait(w, Number(w, std::string_view(t).substr(1), UINT32_MAX, "a wait"));
  // With step 0, r adds nothing to the wait but still marks one.
  if (t == "r") return Wait(w, step_);
  if (t == "[") {
    if (chord_++) Fail(w, "chords do not nest");
    return;
  }
  if (t == "]") {
    if (!chord_--) Fail(w, "this ] closes no chord");
    return AfterNote(w);
  }
  if (t == "pattern" || t == "repeat" || t == "play") {
    next_ = i;
    const KWord& arg = Take(t == "repeat" ? "a count" : "a pattern name");
    i = next_;
    if (t == "play") {
      auto p = patterns_.find(arg.Text);
      if (p == patterns_.end()) Fail(arg, "no pattern named \"" + arg.Text + "\" is defined before this");
      // A pattern that plays itself stops at this depth instead of recursing without end.
      if (++depth_ > 64) Fail(arg, "patterns play each other more than 64 deep");
      Run(p->second.first, p->second.second);
      depth_--;
      return;
    }
    if (i >= to || words_[i].Text != "{") Fail(arg, "a { follows " + t + " " + arg.Text);
    size_t end = Block(i, to);
    if (t == "pattern") {
      // The stored range excludes the braces, and the body is read only when played.
      if (!patterns_.emplace(arg.Text, std::make_pair(i + 1, end - 1)).second) Fail(arg, "the pattern \"" + arg.Text + "\" is defined twice");
    } else {
      // The body runs count times, up to 10000, and a count of 0 skips it.
      uint32_t count = Number(arg, arg.Text, 10000, "a repeat count");
      if (++depth_ > 64) Fail(arg, "repeats nest more than 64 deep");
      for (uint32_t k = 0; k < count; k++) {
        Spend(arg);
        Run(i + 1, end - 1);
      }
      depth_--;
    }
    i = end;
    return;
  }
  if (t == "}" || t == "{") Fail(w, "\"" + t + "\" stands alone here");
  if (t[0] == 'n' || (t[0] >= 'A' && t[0] <= 'G')) return Note(w);
  Fail(w, "unknown word \"" + t + "\" in music notes");
}

void KMusicReader::Run(size_t from, size_t to) {
  for (size_t i = from; i < to;) Word(i, to);
}

// After all words are run, an end delta is added only when a wait followed the last event or
// nothing was emitted, matching FormatMusic.
std::string KMusicReader::Read() {
  Run(0, words_.size());
  if (chord_) Fail(words_.back(), "a chord is not closed");
  if (anyDelta_ || stream_.Events.empty()) {
    stream_.HasEndDelta = true;
    stream_.EndDelta = pending_;
  }
  return EncodeMusic(stream_);
}

}  // namespace

// Errors in the notation come out as CodeTextError exceptions placed at the word at fault.
std::string ParseMusic(const MappedText& text) { return KMusicReader(text).Read(); }

bool IsMusicData(const TKComponent* c, const TKProperty* p) {
  return ComponentAs<TMusic>(const_cast<TKComponent*>(c)) && std::string_view(p->Name) == "MusicData";
}

}  // namespace kxc
