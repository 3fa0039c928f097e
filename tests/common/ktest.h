// Shared test support: fatal errors become exceptions, and declaration
// tables can be compared with a transcription.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>

#include "core/kcore.h"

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
