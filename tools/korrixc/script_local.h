// The script language: tokens, syntax tree and parser. Positions are byte
// offsets into the code text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korrixc/korrixc_local.h"

namespace kxc {

using namespace kx;

enum class Type { Void, Int, Float };
const char* TypeName(Type t);

struct Token {
  enum TokenKind { End, Ident, Int, Float, Punct, Quoted } Kind = End;
  std::string Text;
  size_t Pos = 0;
  int32_t IntValue = 0;
  float FloatValue = 0;
};

// A mistake in code at an offset of the code text. A consequence follows
// from a mistake reported elsewhere (see SourceError).
struct CodeError {
  size_t Pos;
  std::string Message;
  bool Consequence = false;
};

struct Expr;
using ExprP = std::unique_ptr<Expr>;

struct Expr {
  enum ExprKind { IntLit, FloatLit, Name, Index, Call, Negate, Not, Arith, Compare, And, Or, Ternary, Cast, Text } Kind;
  size_t Pos = 0;
  int Depth = 1;                  // of the tree below, this node included
  int32_t IntValue = 0;
  float FloatValue = 0;
  std::vector<std::string> Path;  // Name and Call: dotted name
  std::vector<size_t> PathPos;
  std::string Op;                 // Arith, Compare; Text: the text between the quotes
  Type CastTo = Type::Void;
  std::vector<ExprP> Args;        // operands, indices (after the array name), call arguments
};

struct Stmt;
using StmtP = std::unique_ptr<Stmt>;

struct Stmt {
  enum StmtKind { Block, Decl, Assign, Call, If, While, DoWhile, For, Break, Continue, Return, Empty } Kind;
  size_t Pos = 0;
  size_t End = 0;               // Block: where its closing brace is
  bool Scoped = true;           // Block: opens a scope (a declaration list does not)
  Type DeclType = Type::Void;
  std::string Name;             // Decl
  std::string Op;               // Assign: "=", "+=", ... ("++" and "--" become "+=" and "-=" of 1)
  ExprP Target;                 // Assign target
  ExprP Value;                  // Decl initialiser, Assign value, Call, conditions, Return value
  std::vector<StmtP> Body;      // Block items; If: then [else]; loops: body; For: init, step, body
};

struct Param {
  Type ParamType;
  std::string Name;
  size_t Pos;
};

struct Function {
  std::string Name;
  size_t Pos;
  Type Returns;
  std::vector<Param> Params;
  StmtP Body;
};

// Top-level code: one expression, or statements.
struct Script {
  ExprP Expression;
  std::vector<StmtP> Statements;
};

bool IsKeyword(std::string_view s);
std::vector<Token> Tokenize(const std::string& text);  // throws CodeError
Script ParseScript(const std::string& text);            // throws CodeError
std::vector<Function> ParseLibrary(const std::string& text);

}  // namespace kxc
