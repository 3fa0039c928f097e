// Shared test support: fatal errors become exceptions, and declaration
// tables can be compared with a transcription.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/kcore.h"

using namespace kx;

// Thrown by the test fatal-error handler installed by the test main.
struct KFatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Expects `statement` to end in FatalError with a message containing `part`.
#define EXPECT_FATAL(statement, part)                                             \
  do {                                                                            \
    try {                                                                         \
      statement;                                                                  \
      ADD_FAILURE() << "expected a fatal error containing \"" << (part) << "\""; \
    } catch (const KFatal& e) {                                                   \
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos)             \
          << "fatal message was: " << e.what();                                   \
    }                                                                             \
  } while (0)

// One expected declaration. Flags: 'N' NotStored, 'C' NoClone.
struct ExpectedProp {
  const char* Name;
  PropertyKind Kind;
  KDefault Default = {};
  const char* Flags = "";
};

// Compares the whole declaration sequence of a registered class (inherited
// declarations included, ObjectId first) with `expected`.
void ExpectDeclarations(int classId, const char* className, std::initializer_list<ExpectedProp> expected);

// The tree of a project block, read as the runtime reads it.
std::unique_ptr<TKComponent> ReadBlock(const std::string& block);

// `block` with every property reference naming property id 250, which no
// class has: what a block made for another version of a class may hold.
// Every property id of `block` must take one byte (be below 255).
std::string WithUnknownPropertyIds(std::string block);
