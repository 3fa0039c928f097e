// Tokenizer and recursive-descent parser of the script language.
#include <cctype>
#include <cmath>
#include <algorithm>
#include <cstring>

#include "korrixc/script_local.h"

using namespace kx;

namespace kxc {

// Any type other than Int or Float, Void included, is named "void".
const char* TypeName(Type t) { return t == Type::Int ? "int" : t == Type::Float ? "float" : "void"; }

namespace {

// Longest first, so "<=" wins over "<".
const char* const kPunctuators[] = {
    "++", "--", "+=", "-=", "*=", "/=", "%=", "==", "!=", "<=", ">=", "&&", "||",
    "+", "-", "*", "/", "%", "=", "<", ">", "!", "?", ":", "(", ")", "{", "}", "[", "]", ",", ";", ".",
};

void SkipSpaceAndComments(const std::string& s, size_t& i) {
  for (;;) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
    if (s.compare(i, 2, "//") == 0) {
      while (i < s.size() && s[i] != '\n') i++;
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t end = s.find("*/", i + 2);
      if (end == std::string::npos) throw CodeError{i, "comment without end (*/)"};
      i = end + 2;
    } else {
      return;
    }
  }
}

// Reads one number starting at i and leaves i just past it. "0x" takes hex digits only, with no
// fraction or exponent. Otherwise it reads digits, an optional fraction and an optional exponent.
// A '.' or an exponent with digits makes it a Float: "12" is Int, "1.5e3" and ".5" are Float.
Token Number(const std::string& s, size_t& i) {
  Token t;
  t.Pos = i;
  size_t start = i;
  if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0) {
    i += 2;
    while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) i++;
    t.Text = s.substr(start, i - start);
    if (!ParseInt(t.Text, t.IntValue)) throw CodeError{start, "\"" + t.Text + "\" is not a 32-bit number"};
    t.Kind = Token::Int;
    return t;
  }
  bool isFloat = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) i++;
  if (i < s.size() && s[i] == '.') {
    isFloat = true;
    i++;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) i++;
  }
  // The exponent counts only when a digit follows the 'e' and its optional sign; in "1e" the 'e'
  // is left unread and then refused by the letter check below.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) j++;
    if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      isFloat = true;
      i = j;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) i++;
    }
  }
  // A letter or underscore right after the digits is an error, so "12abc" or "0x1g" never splits
  // into a number and a name.
  if (i < s.size() && (std::isalpha(static_cast<unsigned char>(s[i])) || s[i] == '_'))
    throw CodeError{i, "unexpected \"" + std::string(1, s[i]) + "\" after a number"};
  t.Text = s.substr(start, i - start);
  if (isFloat) {
    t.Kind = Token::Float;
    // strtof returns infinity when the value overflows a float, which is what the next check
    // catches.
    t.FloatValue = std::strtof(t.Text.c_str(), nullptr);
    if (std::isinf(t.FloatValue)) throw CodeError{start, "\"" + t.Text + "\" is too large for a float"};
  } else {
    t.Kind = Token::Int;
    // Text longer than ten characters is refused even when ParseInt accepts it, so "00000000001"
    // is an error.
    if (!ParseInt(t.Text, t.IntValue) || t.Text.size() > 10)
      throw CodeError{start, "\"" + t.Text + "\" is too large for an int (use a float: " + t.Text + ".0)"};
  }
  return t;
}

}  // namespace

// Turns the whole text into tokens and always ends the list with one End token placed at the
// text's length. The parser relies on that token for lookahead and end checks.
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  for (;;) {
    SkipSpaceAndComments(s, i);
    if (i >= s.size()) break;
    unsigned char c = s[i];
    // A '.' starts a number only when a digit follows; otherwise it is the punctuator that joins a
    // dotted name.
    if (std::isdigit(c) || (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      out.push_back(Number(s, i));
      continue;
    }
    Token t;
    t.Pos = i;
    if (c == '"' || c == '\'') {
      // The closing quote must match the opening one and be on the same line, because the search
      // also stops at a newline. There are no escapes: the token text is everything between the
      // quotes.
      size_t end = s.find_first_of(std::string(1, static_cast<char>(c)) + "\n", i + 1);
      if (end == std::string::npos || s[end] != c) throw CodeError{i, "text without its closing quote"};
      t.Kind = Token::Quoted;
      t.Text = s.substr(i + 1, end - i - 1);
      i = end + 1;
      out.push_back(t);
      continue;
    }
    if (std::isalpha(c) || c == '_') {
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) i++;
      t.Kind = Token::Ident;
      t.Text = s.substr(t.Pos, i - t.Pos);
      out.push_back(t);
      continue;
    }
    // The first entry that matches wins, which is why the table lists two-character operators
    // first: "<=" becomes one token, not "<" then "=".
    for (const char* p : kPunctuators)
      if (s.compare(i, std::strlen(p), p) == 0) {
        t.Kind = Token::Punct;
        t.Text = p;
        break;
      }
    if (t.Kind != Token::Punct) throw CodeError{i, "unexpected character \"" + std::string(1, static_cast<char>(c)) + "\""};
    i += t.Text.size();
    out.push_back(t);
  }
  Token end;
  end.Pos = s.size();
  out.push_back(end);
  return out;
}

namespace {

const char* const kKeywords[] = {"if", "else", "while", "for", "do", "break", "continue", "return",
                                 "float", "int", "void", "true", "false"};

}  // namespace

// Keywords are still tokenized as Ident; only the parser treats them specially.
bool IsKeyword(std::string_view s) {
  for (const char* k : kKeywords)
    if (s == k) return true;
  return false;
}

namespace {

// Recursive-descent parser over a token list built once in the constructor. pos_ is the index of
// the next token, and depth_ counts the Nesting guards that are currently open.
class Parser {
 public:
  explicit Parser(const std::string& text) : tokens_(Tokenize(text)) {}

  bool AtEnd() const { return Peek().Kind == Token::End; }
  ExprP Expression() { return Ternary(); }
  StmtP Statement();
  Function FunctionDefinition();
  // Lookahead past the end is clamped to the final End token, so Peek(2) near the end returns End
  // instead of reading out of range.
  const Token& Peek(size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  // Always throws, reporting at the current token's position and quoting that token unless it is
  // End.
  [[noreturn]] void Expected(const std::string& what) const {
    const Token& t = Peek();
    throw CodeError{t.Pos, "expected " + what + (t.Kind == Token::End ? " at the end of the code" : ", found \"" + t.Text + "\"")};
  }

 private:
  bool Is(const char* punct) const { return Peek().Kind == Token::Punct && Peek().Text == punct; }
  bool IsWord(const char* word) const { return Peek().Kind == Token::Ident && Peek().Text == word; }
  bool Accept(const char* punct) {
    if (!Is(punct)) return false;
    pos_++;
    return true;
  }
  // Never moves past the End token, so repeated Take at the end keeps returning End.
  const Token& Take() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
  void Expect(const char* punct) {
    if (!Accept(punct)) Expected(std::string("\"") + punct + "\"");
  }
  bool IsTypeWord() const { return IsWord("float") || IsWord("int"); }
  // Anything but "int" becomes Float, so callers check IsTypeWord or the token text first.
  Type TakeType() { return Take().Text == "int" ? Type::Int : Type::Float; }
  std::string Identifier(size_t& pos);

  ExprP Ternary();
  ExprP Binary(int level);
  ExprP Unary();
  ExprP Postfix();
  ExprP Primary();
  ExprP Make(Expr::ExprKind kind, size_t pos) {
    auto e = std::make_unique<Expr>();
    e->Kind = kind;
    e->Pos = pos;
    return e;
  }
  StmtP MakeStmt(Stmt::StmtKind kind, size_t pos) {
    auto s = std::make_unique<Stmt>();
    s->Kind = kind;
    s->Pos = pos;
    return s;
  }
  StmtP Block();
  StmtP Declaration();
  StmtP Simple();
  StmtP IfStatement();
  StmtP ForStatement();
  ExprP Condition();

  // Deeply nested code is refused before it can exhaust the stack.
  struct Nesting {
    Parser& P;
    explicit Nesting(Parser& p) : P(p) {
      if (++P.depth_ > kMaxNesting) throw CodeError{P.Peek().Pos, "code nested too deeply"};
    }
    ~Nesting() { P.depth_--; }
  };
  static constexpr int kMaxNesting = 500;

  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int depth_ = 0;
};

// Accepts only a non-keyword identifier and stores its offset in pos.
std::string Parser::Identifier(size_t& pos) {
  const Token& t = Peek();
  if (t.Kind != Token::Ident || IsKeyword(t.Text)) Expected("a name");
  pos = t.Pos;
  return Take().Text;
}

// Parses the condition at the loosest binary level, then both branches recursively. This makes "a
// ? b : c ? d : e" group as "a ? b : (c ? d : e)".
ExprP Parser::Ternary() {
  Nesting nesting(*this);
  ExprP cond = Binary(0);
  if (!Is("?")) return cond;
  size_t pos = Take().Pos;
  auto e = Make(Expr::Ternary, pos);
  e->Args.push_back(std::move(cond));
  e->Args.push_back(Ternary());
  Expect(":");
  e->Args.push_back(Ternary());
  return e;
}

// Binary operators by precedence, loosest first.
struct BinaryLevel {
  Expr::ExprKind Kind;
  // Unused slots are null, which is why Binary tests candidate before comparing.
  const char* Ops[5];
};
constexpr BinaryLevel kLevels[] = {
    {Expr::Or, {"||"}},
    {Expr::And, {"&&"}},
    {Expr::Compare, {"==", "!="}},
    {Expr::Compare, {"<", "<=", ">", ">="}},
    {Expr::Arith, {"+", "-"}},
    {Expr::Arith, {"*", "/", "%"}},
};

// Each level parses operands at the next tighter level, and the last level falls through to Unary.
// The loop builds chains from the left: "a - b - c" becomes (a - b) - c.
ExprP Parser::Binary(int level) {
  if (level == static_cast<int>(std::size(kLevels))) return Unary();
  ExprP left = Binary(level + 1);
  for (;;) {
    const char* op = nullptr;
    for (const char* candidate : kLevels[level].Ops)
      if (candidate && Is(candidate)) op = candidate;
    if (!op) return left;
    size_t pos = Take().Pos;
    auto e = Make(kLevels[level].Kind, pos);
    e->Op = op;
    e->Args.push_back(std::move(left));
    e->Args.push_back(Binary(level + 1));
    // Left chains grow deep without deep recursion, so Nesting cannot see them; the depth kept in
    // each node is checked instead. A chain of 500 "+" operators therefore fails with "expression
    // too long".
    e->Depth = 1 + std::max(e->Args[0]->Depth, e->Args[1]->Depth);
    if (e->Depth > kMaxNesting) throw CodeError{pos, "expression too long: split it into steps"};
    left = std::move(e);
  }
}

// Unary operators recurse, so "- - x" is allowed. A unary plus is dropped, and a minus directly on
// a literal is folded into the literal.
ExprP Parser::Unary() {
  Nesting nesting(*this);
  if (Is("-") || Is("+") || Is("!")) {
    Token op = Take();
    ExprP operand = Unary();
    if (op.Text == "+") return operand;
    if (op.Text == "-" && operand->Kind == Expr::IntLit) {
      // Negation goes through unsigned arithmetic, which wraps modulo 2^32 instead of overflowing
      // a signed int; 5 becomes -5.
      operand->IntValue = static_cast<int32_t>(0u - static_cast<uint32_t>(operand->IntValue));
      operand->Pos = op.Pos;
      return operand;
    }
    if (op.Text == "-" && operand->Kind == Expr::FloatLit) {
      operand->FloatValue = -operand->FloatValue;
      operand->Pos = op.Pos;
      return operand;
    }
    auto e = Make(op.Text == "-" ? Expr::Negate : Expr::Not, op.Pos);
    e->Args.push_back(std::move(operand));
    return e;
  }
  // (int) x, (float) x
  if (Is("(") && Peek(1).Kind == Token::Ident && (Peek(1).Text == "int" || Peek(1).Text == "float") &&
      Peek(2).Kind == Token::Punct && Peek(2).Text == ")") {
    auto e = Make(Expr::Cast, Take().Pos);
    e->CastTo = TakeType();
    Take();
    e->Args.push_back(Unary());
    return e;
  }
  return Postfix();
}

// Only a plain or dotted name can be called or indexed. A call returns at once, so a call result
// is never indexed. "a[i][j]" keeps the name in Path and puts i and j in Args.
ExprP Parser::Postfix() {
  ExprP e = Primary();
  if (e->Kind == Expr::Name && Is("(")) {
    e->Kind = Expr::Call;
    Take();
    if (!Is(")")) {
      do e->Args.push_back(Expression());
      while (Accept(","));
    }
    Expect(")");
    return e;
  }
  if (e->Kind == Expr::Name && Is("[")) {
    e->Kind = Expr::Index;
    while (Accept("[")) {
      e->Args.push_back(Expression());
      Expect("]");
    }
  }
  return e;
}

// Returns one operand. "true" and "false" become the integer literals 1 and 0, and "int(x)" is the
// function-style form of a cast.
ExprP Parser::Primary() {
  const Token& t = Peek();
  if (t.Kind == Token::Int) {
    auto e = Make(Expr::IntLit, t.Pos);
    e->IntValue = Take().IntValue;
    return e;
  }
  if (t.Kind == Token::Float) {
    auto e = Make(Expr::FloatLit, t.Pos);
    e->FloatValue = Take().FloatValue;
    return e;
  }
  if (IsWord("true") || IsWord("false")) {
    auto e = Make(Expr::IntLit, t.Pos);
    e->IntValue = Take().Text == "true";
    return e;
  }
  if (IsWord("int") || IsWord("float")) {
    auto e = Make(Expr::Cast, t.Pos);
    e->CastTo = TakeType();
    Expect("(");
    e->Args.push_back(Expression());
    Expect(")");
    return e;
  }
  if (Accept("(")) {
    ExprP e = Expression();
    Expect(")");
    return e;
  }
  if (t.Kind == Token::Quoted) {
    auto e = Make(Expr::Text, t.Pos);
    e->Op = Take().Text;
    return e;
  }
  // Only the first part of a dotted name is checked here; each later part after a "." must pass
  // Identifier.
  if (t.Kind == Token::Ident && (!IsKeyword(t.Text) || t.Text == "this")) {
    auto e = Make(Expr::Name, t.Pos);
    e->Path.push_back(Take().Text);
    e->PathPos.push_back(e->Pos);
    while (Accept(".")) {
      size_t pos;
      e->Path.push_back(Identifier(pos));
      e->PathPos.push_back(pos);
    }
    return e;
  }
  Expected("a value");
}

ExprP Parser::Condition() {
  Expect("(");
  ExprP e = Expression();
  Expect(")");
  return e;
}

// Dispatches on the first token. Anything not recognised as a keyword, type, block or ";" is
// parsed by Simple and must end with ";".
StmtP Parser::Statement() {
  Nesting nesting(*this);
  const Token& t = Peek();
  size_t pos = t.Pos;
  if (Is("{")) return Block();
  if (Accept(";")) return MakeStmt(Stmt::Empty, pos);
  if (IsTypeWord()) return Declaration();
  if (IsWord("if")) return IfStatement();
  if (IsWord("for")) return ForStatement();
  if (IsWord("while")) {
    Take();
    auto s = MakeStmt(Stmt::While, pos);
    s->Value = Condition();
    s->Body.push_back(Statement());
    return s;
  }
  if (IsWord("do")) {
    Take();
    auto s = MakeStmt(Stmt::DoWhile, pos);
    s->Body.push_back(Statement());
    if (!IsWord("while")) Expected("\"while\" after the body of do");
    Take();
    s->Value = Condition();
    Expect(";");
    return s;
  }
  if (IsWord("break") || IsWord("continue")) {
    auto s = MakeStmt(Take().Text == "break" ? Stmt::Break : Stmt::Continue, pos);
    Expect(";");
    return s;
  }
  if (IsWord("return")) {
    Take();
    auto s = MakeStmt(Stmt::Return, pos);
    if (!Is(";")) s->Value = Expression();
    Expect(";");
    return s;
  }
  StmtP s = Simple();
  Expect(";");
  return s;
}

// Body ends at the matching "}", whose offset is stored in End. Reaching the end of the text first
// is reported as a missing "}".
StmtP Parser::Block() {
  auto s = MakeStmt(Stmt::Block, Take().Pos);
  while (!Is("}")) {
    if (AtEnd()) Expected("\"}\"");
    s->Body.push_back(Statement());
  }
  s->End = Take().Pos;
  return s;
}

// "float a = 1, b;" becomes a list of declarations in the enclosing scope.
StmtP Parser::Declaration() {
  // The list itself is not a scope, so its declarations belong to the surrounding block. It
  // consumes its own ";", which ForStatement relies on.
  auto list = MakeStmt(Stmt::Block, Peek().Pos);
  list->Scoped = false;
  Type type = TakeType();
  do {
    size_t pos;
    auto d = MakeStmt(Stmt::Decl, Peek().Pos);
    d->DeclType = type;
    d->Name = Identifier(pos);
    if (Accept("=")) d->Value = Expression();
    list->Body.push_back(std::move(d));
  } while (Accept(","));
  Expect(";");
  return list;
}

// An assignment, an increment or a call.
StmtP Parser::Simple() {
  // Prefix "++x" parses only a Postfix target. For the other forms a whole expression is parsed
  // first and the token that follows decides: an assignment operator, a postfix increment, or
  // nothing, in which case the expression must be a call.
  size_t pos = Peek().Pos;
  if (Is("++") || Is("--")) {
    auto s = MakeStmt(Stmt::Assign, pos);
    s->Op = Take().Text == "++" ? "+=" : "-=";
    s->Target = Postfix();
    s->Value = Make(Expr::IntLit, pos);
    s->Value->IntValue = 1;
    return s;
  }
  ExprP e = Expression();
  static const char* const kAssignOps[] = {"=", "+=", "-=", "*=", "/=", "%="};
  for (const char* op : kAssignOps)
    if (Is(op)) {
      auto s = MakeStmt(Stmt::Assign, Take().Pos);
      s->Op = op;
      s->Target = std::move(e);
      s->Value = Expression();
      return s;
    }
  if (Is("++") || Is("--")) {
    auto s = MakeStmt(Stmt::Assign, Peek().Pos);
    s->Op = Take().Text == "++" ? "+=" : "-=";
    s->Target = std::move(e);
    s->Value = Make(Expr::IntLit, s->Pos);
    s->Value->IntValue = 1;
    return s;
  }
  if (e->Kind != Expr::Call) throw CodeError{pos, "a statement assigns (=, +=, ...), increments (++, --) or calls a function; this one only computes a value"};
  auto s = MakeStmt(Stmt::Call, pos);
  s->Value = std::move(e);
  return s;
}

StmtP Parser::IfStatement() {
  auto s = MakeStmt(Stmt::If, Take().Pos);
  s->Value = Condition();
  s->Body.push_back(Statement());
  if (IsWord("else")) {
    Take();
    s->Body.push_back(Statement());
  }
  return s;
}

// Body is always filled as init, step, body, using Empty statements for an omitted init or step.
// Value stays null when the condition is omitted, as in "for (;;)".
StmtP Parser::ForStatement() {
  auto s = MakeStmt(Stmt::For, Take().Pos);
  Expect("(");
  if (IsTypeWord()) {
    s->Body.push_back(Declaration());
  } else if (Accept(";")) {
    s->Body.push_back(MakeStmt(Stmt::Empty, s->Pos));
  } else {
    s->Body.push_back(Simple());
    Expect(";");
  }
  if (!Is(";")) s->Value = Expression();
  Expect(";");
  s->Body.push_back(Is(")") ? MakeStmt(Stmt::Empty, s->Pos) : Simple());
  Expect(")");
  s->Body.push_back(Statement());
  return s;
}

// Reads a return type, a name, a parenthesised list of typed parameters and a braced body. Returns
// is set on every path that does not throw.
Function Parser::FunctionDefinition() {
  Function f;
  if (IsWord("void")) {
    Take();
    f.Returns = Type::Void;
  } else if (IsTypeWord()) {
    f.Returns = TakeType();
  } else {
    Expected("a function (float, int or void, then its name)");
  }
  f.Name = Identifier(f.Pos);
  Expect("(");
  if (!Is(")")) {
    do {
      if (!IsTypeWord()) Expected("a parameter type (float or int)");
      Param p;
      p.ParamType = TakeType();
      p.Name = Identifier(p.Pos);
      f.Params.push_back(p);
    } while (Accept(","));
  }
  Expect(")");
  if (!Is("{")) Expected("\"{\" to start the body of " + f.Name);
  f.Body = Block();
  return f;
}

}  // namespace

// An expression when the whole text is one; otherwise statements. When
// neither parses, a text with a semicolon was meant as statements; other
// texts report the error that got further.
Script ParseScript(const std::string& text) {
  // Empty text, or text with only comments, yields a Script with no expression and no statements.
  Script script;
  CodeError expressionError{0, ""};
  try {
    Parser p(text);
    if (p.AtEnd()) return script;
    ExprP e = p.Expression();
    if (p.AtEnd()) {
      script.Expression = std::move(e);
      return script;
    }
    // Throws, and the handler below records this error like any other error from the expression
    // attempt.
    p.Expected("the end of the expression");
  } catch (const CodeError& e) {
    expressionError = e;
  }
  try {
    Parser p(text);
    while (!p.AtEnd()) script.Statements.push_back(p.Statement());
  } catch (const CodeError& e) {
    bool statements = text.find(';') != std::string::npos;
    // For "a = 1;" the expression attempt fails at "=" and the statements succeed. For "x +" both
    // fail; with no ';' in the text, the error further into the text is reported.
    throw statements || e.Pos >= expressionError.Pos ? e : expressionError;
  }
  return script;
}

// The text must consist only of function definitions. The first CodeError stops parsing and
// propagates to the caller.
std::vector<Function> ParseLibrary(const std::string& text) {
  Parser p(text);
  std::vector<Function> functions;
  while (!p.AtEnd()) functions.push_back(p.FunctionDefinition());
  return functions;
}

}  // namespace kxc
