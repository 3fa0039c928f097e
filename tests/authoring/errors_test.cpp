// Bad sources: each gives one message at the right line and column. In
// the table, "@" marks the place the message must point at (it is taken
// out of the source before building).
#include <random>

#include "authoring_test.h"

using namespace kx;

namespace {

// One bad-source case. Source may hold "$VARS", which is replaced by the shared definitions, and
// must hold an "@" at the place the single expected message points to. Message is only a piece
// that the message text must contain, not the whole message.
struct BadSource {
  std::string Source;
  const char* Message;
};

// These definitions are spliced into the code cases so that the names f, n, K and a1 resolve. The
// cases "\"K\" is a constant", "needs an index" and "takes 1 index" depend on K being a
// DefineConstant and a1 a one-extent DefineArray. The text has no newline, so splicing it shifts
// columns but not line numbers.
const char kVariables[] =
    "<DefineVariable Name=\"f\"/><DefineVariable Name=\"n\" ValueType=\"1\"/>"
    "<DefineConstant Name=\"K\" Value=\"2\"/><DefineArray Name=\"a1\" Extent1=\"3\"/>";

// Each case is built on its own and must yield exactly one message. That message must start with
// the "bad.kxp:" prefix, sit at the line and column of the first "@" mark, and contain the case's
// piece of text.
void ExpectErrors(std::initializer_list<BadSource> cases) {
  for (const BadSource& c : cases) {
    // Any failure below is tagged with the case's source as written, with "@" and "$VARS" still in
    // it, so the failing case can be found in the table.
    SCOPED_TRACE(c.Source);
    std::string marked = c.Source;
    size_t vars = marked.find("$VARS");
    // The replacement happens before Unmark, so mark positions are counted in the expanded text.
    // The 5 is the length of "$VARS", and only the first occurrence is replaced.
    if (vars != std::string::npos) marked.replace(vars, 5, kVariables);
    Marked source = Unmark(marked);
    std::vector<std::string> messages = BuildErrors(source.Source);
    // An ASSERT inside a void helper returns from ExpectErrors entirely. A case that yields zero
    // or several messages therefore also skips every case after it in the list.
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    ErrorPlace place = PlaceOf(messages[0]);
    // rfind with start 0 can only match at position 0, so this is a prefix test on the file name.
    EXPECT_EQ(messages[0].rfind("bad.kxp:", 0), 0u) << messages[0];
    // Only the first mark is compared, so a case with several "@" marks is checked against the
    // earliest one only.
    EXPECT_EQ(place.Line, source.Places[0].Line) << messages[0];
    EXPECT_EQ(place.Column, source.Places[0].Column) << messages[0];
    EXPECT_NE(messages[0].find(c.Message), std::string::npos) << messages[0];
  }
}

std::string Code(const std::string& code) {
  return "<KApplication><OnLoaded>" + std::string(kVariables) + "\n<KExpression><Expression><![CDATA[" + code + "]]></Expression></KExpression></OnLoaded></KApplication>";
}

}  // namespace

// The last case has a raw "<" in an Expression without CDATA, which the XML reader rejects. The
// expected message mentions the &lt; escape.
TEST(Errors, ElementsAndAttributes) {
  ExpectErrors({
      {"<KApplication>\n  <Content>@<Modle/></Content>\n</KApplication>", "unknown element <Modle>"},
      {"<KApplication>\n  <Content><Model @Speeed=\"1\"/></Content>\n</KApplication>", "Model has no property \"Speeed\""},
      {"<KApplication @Time=\"1\"/>", "run-time value"},
      {"<KApplication>@<Content2/></KApplication>", "KApplication has no property <Content2>"},
      {"<KApplication><Content><Model>@<Model/></Model></Content></KApplication>", "components go inside a list property"},
      {"<KApplication><Content>@text<Model/></Content></KApplication>", "unexpected text in the list <Content>"},
      {"<KApplication Caption=\"a\">@<Caption>b</Caption></KApplication>", "given twice"},
      {"<KApplication @States=\"x\"/>", "give it as a child element <States>"},
      {"<KApplication><States @color=\"red\"/></KApplication>", "unknown attribute \"color\""},
      {"<KApplication><Content></@KApplication>", "not well-formed XML: Start-end tags mismatch"},
      {"<KApplication><OnLoaded><KExpression><Expression>if (1 @< 2) f = 1;</Expression></KExpression></OnLoaded></KApplication>",
       "&lt;"},
  });
}

// Each case gives a property value that fails to parse or fails its range check. The "@" marks the
// value, or the bad word inside it, that the message must point at.
TEST(Errors, ValuesOfTheWrongForm) {
  ExpectErrors({
      {"<KApplication>\n<Content><Model Position=\"@1 2\"/></Content></KApplication>", "expected three numbers"},
      {"<KApplication><Content><Model Position=\"1 2 @x\"/></Content></KApplication>", "\"x\" is not a number"},
      {"<KApplication Fullscreen=\"@maybe\"/>", "is not true, false or a byte"},
      {"<KApplication FixedFrameRate=\"@1.5\"/>", "is not a whole number"},
      {"<KApplication FixedFrameRate=\"@99999999999\"/>", "is not a whole number"},
      {"<KApplication ScreenMode=\"@256\"/>", "0..255"},
      {"<KApplication ClearColor=\"1 @2 0 1\"/>", "is not in 0..1"},
      {"<KApplication FOV=\"@nan:0x3f800000\"/>", "is not a number"},
      {"<KApplication><Content><Mesh><Producers><MeshImport MeshData=\"@missing.bin\"/></Producers></Mesh></Content></KApplication>", "cannot read the binary file"},
      {"<KApplication><Content><Mesh><Producers><MeshImport><MeshData>0a @zz</MeshData></MeshImport></Producers></Mesh></Content></KApplication>", "not a hexadecimal digit"},
      {"<KApplication><Content><Mesh><Producers><MeshImport>@<MeshData>0a1</MeshData></MeshImport></Producers></Mesh></Content></KApplication>", "odd number of digits"},
  });
}

// The duplicate-name message points back to the first definition. Counting "<KApplication>" (14),
// "<OnLoaded>" (10), "<DefineVariable " (16) and "Name=\"" (6) gives 46 characters, so the first A
// is at 1:47.
TEST(Errors, NamesAndReferences) {
  ExpectErrors({
      {"<KApplication>\n  <OnLoaded><SetAppState State=\"@Nowhere\"/></OnLoaded>\n</KApplication>", "unknown name \"Nowhere\""},
      {"<KApplication><OnLoaded><DefineVariable Name=\"A\"/><DefineVariable Name=\"@A\"/></OnLoaded></KApplication>",
       "the name \"A\" is already given at bad.kxp:1:47"},
      {"<KApplication><OnLoaded><SetAppState State=\"@V\"/><DefineVariable Name=\"V\"/></OnLoaded></KApplication>",
       "must refer to an AppState, and \"V\" is a DefineVariable"},
      {"<KApplication><OnLoaded><FileMoveData Property=\"@V\"/><DefineVariable Name=\"V\"/></OnLoaded></KApplication>",
       "is not a property reference"},
      {"<KApplication><OnLoaded><FileMoveData Property=\"V.@Size\"/><DefineVariable Name=\"V\"/></OnLoaded></KApplication>",
       "DefineVariable has no property \"Size\""},
      {"<KApplication><OnLoaded><FileMoveData Property=\"V.Value.@w\"/><DefineVariable Name=\"V\"/></OnLoaded></KApplication>",
       "\"w\" is not a word of Value"},
      {"<KApplication><OnLoaded><SpawnModel Model=\"@#7\"/></OnLoaded></KApplication>", "no component has the object id 7"},
      {"<KApplication><OnLoaded><Model ObjectId=\"3\"/><Model ObjectId=\"@3\"/></OnLoaded></KApplication>", "the object id 3 is already given"},
      {"<KApplication><OnLoaded><Model ObjectId=\"@0\"/></OnLoaded></KApplication>", "at least 1"},
      {"<KApplication><OnLoaded><Model Name=\"@while\"/></OnLoaded></KApplication>", "reserved word"},
      {"<KApplication><OnLoaded><Model Name=\"@a b\"/></OnLoaded></KApplication>", "not a valid name"},
  });
}

TEST(Errors, CodeTypesAndSyntax) {
  ExpectErrors({
      {"<KApplication><OnLoaded>$VARS\n<KExpression><Expression><![CDATA[\n  n = 1;\n  n = 1.5 @% 2;\n]]></Expression></KExpression></OnLoaded></KApplication>",
       "% works on ints only (line 3, column 11 of the code)"},
      {"<KApplication><OnLoaded>$VARS\n<KExpression><Expression>\n  f = (1 + @;</Expression></KExpression></OnLoaded></KApplication>",
       "expected a value, found \";\" (line 2, column 12 of the code)"},
      {Code("f = @nothing + 1;"), "unknown name \"nothing\""},
      {Code("@K = 3;"), "\"K\" is a constant"},
      {Code("f = @a1 + 1;"), "needs an index"},
      {Code("f = @a1[1][2];"), "takes 1 index, not 2"},
      {Code("f = @App.CameraPosition;"), "name one of them (.x, .y, .z)"},
      {Code("f = App.CameraPosition.@w;"), "\"w\" is not a part of"},
      {Code("f = App.@Caption;"), "cannot be used in code"},
      {Code("f = @App;"), "is not a variable"},
      {Code("f = @quit();"), "has no value"},
      {Code("f = @sin(1, 2);"), "sin takes 1 argument, not 2"},
      {Code("f = @nofunc(1);"), "unknown function \"nofunc\""},
      {Code("@break;"), "break outside a loop"},
      {Code("if (f > 1) return 1;@"), "must end with return"},
      {Code("int x = 1; int @x = 2;"), "already declared"},
      {Code("f = 1 @f = 2;"), "expected \";\""},
      {Code("f = 08@x;"), "after a number"},
      {Code("f = 1; @/* open"), "comment without end"},
      {Code("@f + 1;"), "only computes a value"},
      {Code("f = @# 1;"), "unexpected character \"#\""},
  });
}

// Library sources are wrapped by a template: the lambda replaces the first "%s" with the code,
// which sits in CDATA.
TEST(Errors, LibrariesAndListings) {
  const char* lib = "<KApplication><OnLoaded><Library Name=\"L\"><Source><![CDATA[%s]]></Source></Library></OnLoaded></KApplication>";
  auto library = [&](const char* code) {
    std::string s = lib;
    s.replace(s.find("%s"), 2, code);
    return s;
  };
  // The strings are built before the list so that they outlive it; BadSource copies them back into
  // std::string through c_str().
  std::string a = library("int f(int x) { if (x > 0) return 1; @}");
  std::string b = library("void g() { return @1; }");
  std::string c = library("float @sin(float x) { return x; }");
  std::string d = library("int h() { return 1; } int @h() { return 2; }");
  std::string e = library("int@; ");
  ExpectErrors({
      {a.c_str(), "can end without returning a value"},
      {b.c_str(), "returns nothing"},
      {c.c_str(), "is a built-in function"},
      {d.c_str(), "already defined in this library"},
      {e.c_str(), "a name"},
      {"<KApplication><OnLoaded><KExpression><Expression form=\"listing\">\n  push.f 1\n  @pushy 2\n</Expression></KExpression></OnLoaded></KApplication>",
       "unknown opcode \"pushy\" (line 3, column 3 of the code)"},
      {"<KApplication><OnLoaded><KExpression><Expression form=\"listing\">jmp @nowhere</Expression></KExpression></OnLoaded></KApplication>",
       "unknown label \"nowhere\""},
      {"<KApplication><OnLoaded><KExpression><Expression form=\"listing\">push.f @x</Expression></KExpression></OnLoaded></KApplication>",
       "is not a number"},
      {"<KApplication><OnLoaded><KExpression><Expression form=\"listing\">load @Nobody.Value</Expression></KExpression></OnLoaded></KApplication>",
       "unknown name \"Nobody\""},
      {"<KApplication><OnLoaded><KExpression><Expression form=\"listing\">ExpJump @Colour=1</Expression></KExpression></OnLoaded></KApplication>",
       "has no stored property \"Colour\""},
      {"<KApplication><OnLoaded><KExpression><Expression form=\"@lisp\">x</Expression></KExpression></OnLoaded></KApplication>",
       "form is"},
  });
}

namespace {

// A source with "@" at each place a message must point at, and a piece of
// each message in order: all of them are reported, in reading order.
void ExpectMessages(const std::string& marked, const std::vector<std::string>& pieces) {
  // Unlike ExpectErrors, this helper neither expands "$VARS" nor checks the file prefix. It pairs
  // the i-th mark with the i-th message, so the messages must come in the same order as the marks.
  Marked source = Unmark(marked);
  std::vector<std::string> messages = BuildErrors(source.Source);
  ASSERT_EQ(messages.size(), pieces.size()) << ::testing::PrintToString(messages);
  // Asserting that the mark count equals the piece count keeps Places[i] in range in the loop
  // below.
  ASSERT_EQ(source.Places.size(), pieces.size());
  for (size_t i = 0; i < pieces.size(); i++) {
    ErrorPlace place = PlaceOf(messages[i]);
    EXPECT_EQ(place.Line, source.Places[i].Line) << messages[i];
    EXPECT_EQ(place.Column, source.Places[i].Column) << messages[i];
    EXPECT_NE(messages[i].find(pieces[i]), std::string::npos) << messages[i];
  }
}

}  // namespace

// Code comes before the properties here, and is compiled after them.
TEST(Errors, EveryMistakeIsReportedInReadingOrder) {
  ExpectMessages(R"(<KApplication>
  <OnLoaded>
    <DefineVariable Name="Score"/>
    <KExpression><Expression><![CDATA[
      Score = Score + @;
    ]]></Expression></KExpression>
    <KExpression><Expression><![CDATA[
      Score = @Scroe + 1;
    ]]></Expression></KExpression>
  </OnLoaded>
  <Content>
    @<Modle/>
    <Model @Speeed="1" Position="@1 2"/>
  </Content>
</KApplication>)",
                 {"expected a value, found \";\" (line 2, column 23 of the code)", "unknown name \"Scroe\" (line 2, column 15",
                  "unknown element <Modle>", "Model has no property \"Speeed\"", "expected three numbers"});
}

TEST(Errors, EachStatementOfCodeIsCheckedOnItsOwn) {
  // Errors inside a loop body, after it and inside an if branch are all reported. One bad
  // statement does not hide the next, and the valid last line adds no message.
  ExpectMessages(Code("for (int i = 0; i < 3; i++) { f = @nothing; }\n@K = 2;\nif (f > 0) { n = 1.5 @% 2; }\nf = 1;"),
                 {"unknown name \"nothing\"", "\"K\" is a constant", "% works on ints only"});
  // Both unnamed-Library functions a and c report their unknown names, while b between them
  // compiles without a message.
  ExpectMessages("<KApplication><OnLoaded><Library><Source><![CDATA[\n"
                 "int a() { return @x; }\nint b() { return 1; }\nfloat c() { @y = 1; return 2; }\n"
                 "]]></Source></Library></OnLoaded></KApplication>",
                 {"unknown name \"x\"", "unknown name \"y\""});
}

// What follows from a mistake already reported is not reported again.
TEST(Errors, AMistakeIsReportedOnce) {
  // Each case has one root mistake plus later uses that depend on it: a spawn of an unknown
  // element, a use of a name defined under a misspelt property, or a call after a broken library.
  // Only the root mistake may produce a message.
  ExpectErrors({
      {"<KApplication><Content>@<Modle Name=\"Ghost\"/></Content><OnLoaded><SpawnModel Model=\"Ghost\"/>"
       "<KExpression><Expression>Ghost.Position.x = 1;</Expression></KExpression></OnLoaded></KApplication>",
       "unknown element <Modle>"},
      {"<KApplication><Content>@<Modle ObjectId=\"5\"/></Content><OnLoaded><SpawnModel Model=\"#5\"/></OnLoaded></KApplication>",
       "unknown element <Modle>"},
      {"<KApplication><Content><Model>@<Definitionz><DefineVariable Name=\"V\"/></Definitionz></Model></Content>"
       "<OnLoaded><KExpression><Expression>V = 1;</Expression></KExpression></OnLoaded></KApplication>",
       "has no property <Definitionz>"},
      {"<KApplication><Content><Model Name=\"@a b\"/></Content><OnLoaded><SpawnModel Model=\"a b\"/></OnLoaded></KApplication>",
       "not a valid name"},
      {"<KApplication><OnLoaded><Library><Source>int@;</Source></Library>"
       "<KExpression><Expression>quit(); f();</Expression></KExpression></OnLoaded></KApplication>",
       "a name"},
      {Code("int x = @nothing; f = x;"), "unknown name \"nothing\""},
  });
}

// The 120 unknown attributes give 120 errors. Only the first 50 are listed, and then one summary
// line covers the other 70 (120 - 50).
TEST(Errors, TheMessagesStopAtACap) {
  std::string attributes;
  for (int i = 0; i < 120; i++) attributes += " Nope" + std::to_string(i) + "=\"1\"";
  std::vector<std::string> messages = BuildErrors("<KApplication" + attributes + "/>");
  // The 51 lines are 50 listed messages plus the summary line.
  ASSERT_EQ(messages.size(), 51u);
  EXPECT_NE(messages[0].find("\"Nope0\""), std::string::npos) << messages[0];
  EXPECT_NE(messages[49].find("\"Nope49\""), std::string::npos) << messages[49];
  // The summary line carries the file name but no line or column.
  EXPECT_EQ(messages[50], "bad.kxp: 70 more errors not shown");
}

// Each input is far past the limits. 100000 parentheses and 100000 braces are refused as too deep,
// a flat sum of 100001 terms is refused as too long, and 5000 nested LogicalGroups exceed the
// component nesting limit. In every case the build must give a message rather than exhausting the
// stack.
TEST(Errors, DeepNestingIsRefusedNotOverflowed) {
  std::string parens = std::string(100000, '(') + "1" + std::string(100000, ')');
  EXPECT_NE(BuildError(Code("f = " + parens + ";")).find("nested too deeply"), std::string::npos);
  std::string sum = "1";
  for (int i = 0; i < 100000; i++) sum += "+1";
  EXPECT_NE(BuildError(Code("f = " + sum + ";")).find("too long"), std::string::npos);
  std::string blocks = std::string(100000, '{') + std::string(100000, '}');
  EXPECT_NE(BuildError(Code(blocks)).find("nested too deeply"), std::string::npos);
  std::string groups;
  for (int i = 0; i < 5000; i++) groups += "<LogicalGroup><Children>";
  for (int i = 0; i < 5000; i++) groups += "</Children></LogicalGroup>";
  EXPECT_NE(BuildError("<KApplication><OnLoaded>" + groups + "</OnLoaded></KApplication>").find("nested deeper"), std::string::npos);
}

// korrixc and the reader count nesting alike: the deepest tree one builds,
// the other reads, and one level more neither accepts.
TEST(Errors, NestingLimitIsTheReadersLimit) {
  // The loop prepends each closing pair so that closings mirror openings. For example, nested(4)
  // runs i = 2 and 3, giving KApplication, OnLoaded, two Repeat/Body pairs and the innermost empty
  // Repeat.
  auto nested = [](int levels) {  // the application, its OnLoaded list, then repeats inside repeats
    std::string open, close;
    for (int i = 2; i < levels; i++) open += "<Repeat><Body>", close = "</Body></Repeat>" + close;
    return "<KApplication><OnLoaded>" + open + "<Repeat/>" + close + "</OnLoaded></KApplication>";
  };
  // BuildAndLoad both builds the source and reads it back, so a non-null root shows the reader
  // accepts the deepest tree the builder produced.
  Loaded deepest = BuildAndLoad(nested(MaxComponentNesting));
  EXPECT_NE(deepest.Root, nullptr);
  EXPECT_NE(BuildError(nested(MaxComponentNesting + 1)).find("nested deeper than 1000 levels"), std::string::npos);
}

// Random damage to a source that uses most of the format: every result is
// a project or one message, never anything else.
TEST(Errors, DamagedSourcesGiveAMessageOrAProject) {
  // The source exercises an escaped entity in an attribute, the shared definitions, a recursive
  // library function, statement code with a loop, continue, % and ?:, a listing with labels and a
  // jump, hex MeshData, and a "#7" reference to an AppState defined after its use.
  const std::string source = R"(<KApplication Caption="x &amp; y" ClearColor="0 0.5 1 1">
  <OnLoaded>)" + std::string(kVariables) + R"(
    <Library Name="L"><Source><![CDATA[int g(int k) { if (k < 2) return k; return g(k - 1) + g(k - 2); }]]></Source></Library>
    <KExpression><Expression><![CDATA[
      for (int i = 0; i < 3; i++) { a1[i] = i * 1.5; if (i == 1) continue; }
      n = g(5) % 3; f = n > 1 && K != 2 ? sin(f) : -f;
    ]]></Expression></KExpression>
    <Condition><Expression form="listing">
      frame 1
      load f.Value
      push.f 0
      jle.f L6
      push.f 1
      ExpJump Destination=L7
L6:   push.f 0
L7:   stloc 0
      ret frame value
    </Expression></Condition>
    <MeshImport><MeshData>00 ff</MeshData></MeshImport>
    <SetAppState State="#7"/>
  </OnLoaded>
  <States><AppState ObjectId="7"/></States>
</KApplication>)";
  // The fixed seed makes every run apply the same damage, so any failing round can be reproduced.
  std::mt19937 rng(5);
  // The alphabet is mostly XML and code punctuation and digits, so inserted characters tend to
  // break syntax rather than just rename things.
  const std::string alphabet = "<>&;\"'/=[]{}()#:.-+*%!?,0123456789 \nabcxyzL";
  int built = 0;
  for (int round = 0; round < 3000; round++) {
    std::string damaged = source;
    // Each round applies 1 to 3 edits. An edit deletes 1 to 4 characters, inserts one alphabet
    // character, or copies up to 19 characters from a random position; erase and substr both clip
    // at the end of the string.
    for (int edits = 1 + rng() % 3; edits > 0; edits--) {
      size_t at = rng() % damaged.size();
      switch (rng() % 3) {
        case 0: damaged.erase(at, 1 + rng() % 4); break;
        case 1: damaged.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        default: damaged.insert(at, damaged.substr(rng() % damaged.size(), rng() % 20)); break;
      }
    }
    // Any exception other than KxcError escapes and fails the test. A KxcError must carry at least
    // one message, and every message must be prefixed with the damaged file's name.
    try {
      BuildProject("damaged.kxp", damaged);
      built++;
    } catch (const KxcError& e) {
      EXPECT_FALSE(e.Messages.empty());
      for (const std::string& message : e.Messages) EXPECT_EQ(message.rfind("damaged.kxp:", 0), 0u) << message;
    }
  }
  // At least one damaged source must still build, so the loop covers the success path as well as
  // the error path.
  EXPECT_GT(built, 0);
}
