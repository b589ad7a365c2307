// A member read without parentheses that fails, in every statement shape a
// page puts it in: under On Error Resume Next the statement is abandoned and
// Err holds the reader's error; without it the run fails with that error on
// the statement's line. Shared by the engine host's targets and the database
// library's (a closed recordset, its fields).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine_host/engine_host.h"

namespace failed_reads {

// A statement with "@" where the failing read stands; `kept` is what x holds
// once the statement was abandoned under On Error Resume Next.
struct Shape {
  const char* name;
  const wchar_t* text;
  const wchar_t* kept;
};

// What is read, after the lines that make it readable, and what it fails with.
struct Target {
  const char* name;
  const wchar_t* prelude;  // whole lines
  const wchar_t* read;
  int32_t number;  // Err.Number
  const wchar_t* source;
  const wchar_t* description;
  // The line the error is reported on, counted from 0, when it is not the
  // statement's first line (a function raises on its own line).
  int line = -1;
  // `@.Anything`: a member of what was read (a function's name without
  // parentheses followed by " ." passes a With member instead).
  bool chains = true;
};

// Under Resume Next an If condition that fails enters its Then block, as the
// next statement; a loop whose head or condition fails is left (its body would
// meet the failure again at every turn): the bodies count and leave.
inline const Shape kShapes[] = {
    {"Assign", L"x = @", L"kept"},
    {"WriteArgument", L"out.Write @", L"kept"},
    {"IfCondition", L"If @ Then\nx = \"then\"\nEnd If", L"then"},
    {"NotOperand", L"x = Not @", L"kept"},
    {"ConcatRight", L"x = \"a\" & @", L"kept"},
    {"ConcatLeft", L"x = @ & \"a\"", L"kept"},
    {"Subtraction", L"x = @ - 1", L"kept"},
    {"FirstOfList", L"out.Write @, 1", L"kept"},
    {"ChainedMember", L"x = @.Anything", L"kept"},
    {"DoWhileNot", L"Do While Not @\nx = x & \"+\"\nIf Len(x) > 5 Then Exit Do\nLoop", L"kept"},
    {"DoUntil", L"Do Until @\nx = x & \"+\"\nIf Len(x) > 5 Then Exit Do\nLoop", L"kept"},
    {"WhileWend", L"While @\nx = x & \"+\"\nIf Len(x) > 5 Then Exit Do\nWend", L"kept"},
    {"ForTo", L"For i = 1 To @\nx = x & \"+\"\nIf Len(x) > 5 Then Exit For\nNext", L"kept"},
    {"ForEachIn", L"For Each v In @\nx = x & \"+\"\nIf Len(x) > 5 Then Exit For\nNext", L"kept"},
    {"LoopUntil", L"Do\nx = x & \"+\"\nIf Len(x) > 5 Then Exit Do\nLoop Until @", L"kept+"},
};

struct Case {
  const Target* target;
  const Shape* shape;
  bool resume;
};

// Every shape around every target, with and without Resume Next.
template <std::size_t N>
std::vector<Case> cases(const Target (&targets)[N]) {
  std::vector<Case> out;
  for (const Target& t : targets)
    for (const Shape& s : kShapes)
      for (bool resume : {true, false})
        if (t.chains || std::wstring(s.text).find(L"@.") == std::wstring::npos) out.push_back({&t, &s, resume});
  return out;
}

inline void PrintTo(const Case& c, std::ostream* os) {
  *os << c.target->name << " " << c.shape->name << (c.resume ? " ResumeNext" : " Fails");
}

inline std::string case_name(const testing::TestParamInfo<Case>& info) {
  return std::string(info.param.target->name) + "_" + info.param.shape->name +
         (info.param.resume ? "_ResumeNext" : "_Fails");
}

inline std::wstring replaced(std::wstring text, const wchar_t* what, const std::wstring& by) {
  std::wstring pattern = what;
  for (std::size_t at = 0; (at = text.find(pattern, at)) != std::wstring::npos; at += by.size())
    text.replace(at, pattern.size(), by);
  return text;
}

inline std::size_t line_count(const std::wstring& text) {
  std::size_t n = 0;
  for (wchar_t c : text) n += c == L'\n';
  return n;
}

// The script of a case: the target's lines, the On Error choice, the
// statement, then what Err and x hold.
inline std::wstring script_of(const Case& c) {
  return std::wstring(c.target->prelude) + L"x = \"kept\"\n" +
         (c.resume ? L"On Error Resume Next\n" : L"On Error Goto 0\n") +
         replaced(c.shape->text, L"@", c.target->read) +
         L"\nout.Write \"|\" & Err.Number & \"|\" & Err.Source & \"|\" & Err.Description & \"|\" & x\n";
}

// Runs the case on `engine` (`text` is its script, after any rewriting the
// caller needs) and checks the outcome.
inline void check(engine_host::Engine& engine, const Case& c, const std::wstring& text) {
  HRESULT hr = engine.run(text);
  const Target& t = *c.target;
  if (c.resume) {
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(engine.site->errors.empty());
    EXPECT_EQ(engine.output(),
              L"|" + std::to_wstring(t.number) + L"|" + t.source + L"|" + t.description + L"|" + c.shape->kept);
    return;
  }
  EXPECT_TRUE(FAILED(hr));
  ASSERT_EQ(engine.site->errors.size(), 1u);
  const engine_host::ReportedError& e = engine.site->errors[0];
  // The report carries the number where it fits a wCode.
  EXPECT_EQ(e.wCode, t.number > 0 && t.number <= 0xFFFF ? static_cast<unsigned>(t.number) : 0u);
  EXPECT_EQ(e.source, t.source);
  EXPECT_EQ(e.description, t.description);
  // The line of the read, counted from 0.
  std::wstring shape = c.shape->text;
  std::size_t read_line = line_count(t.prelude) + 2 + line_count(shape.substr(0, shape.find(L'@')));
  EXPECT_EQ(e.line, t.line >= 0 ? static_cast<std::size_t>(t.line) : read_line);
  EXPECT_EQ(engine.output(), L"");
}

}  // namespace failed_reads
