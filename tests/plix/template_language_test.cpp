// The template scanner and both ways of rendering: every tag is drawn as
// "[command|name|param|...]" so the output shows how each text was split.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <string>
#include <vector>

#include "components/plix/framework.h"
#include "components/plix/templator_concept.h"
#include "plix/fake_sinks.h"
#include "row_name.h"

namespace {

using namespace plix;
using plix_test::TextSink;

// Draws each tag as its parts, so the output shows the scan.
class ShowingEngine : public CTemplatorConcept {
public:
  // The command characters decide which first character of a tag counts as its command; in the
  // scan rows, for example, a backquote is a command for the page set but part of the name for the
  // plixed set.
  explicit ShowingEngine(std::wstring_view chars) : CTemplatorConcept(chars) {}
  // Draws a tag as "[command|name|param...]", where a zero command adds nothing, so a tag without
  // a command gives "[|x]". The whole tag goes out in one Write, which is why a compiled render
  // counts one write per tag. A tag whose name equals fail_on_name returns E_ABORT without writing
  // anything.
  HRESULT DrawTag(const TemplateTag& tag) override {
    std::wstring shown = L"[";
    if (tag.command) shown += tag.command;
    shown += L"|" + tag.name;
    for (const auto& p : tag.params) shown += L"|" + p;
    shown += L"]";
    _bstr_t text(shown.c_str(), static_cast<unsigned>(shown.size()));
    return fail_on_name == tag.name ? E_ABORT : Write(text.GetBSTR());
  }
  // A one-character name that none of the scan texts or random texts contain, so no tag fails
  // unless a test sets a name here.
  std::wstring fail_on_name = L"\x1";
};

// Renders `text` directly and compiled into fresh sinks.
struct Rendered {
  HRESULT hr;
  // Everything the sink received, copied out before the sink is released.
  std::wstring output;
  // How many Write calls reached the sink, which shows whether text went out per character or per
  // segment.
  size_t writes;
};

// A fresh engine and sink on each call, so the write count starts at zero and nothing carries over
// between rows.
Rendered render_direct(std::wstring_view chars, const std::wstring& text) {
  ShowingEngine engine(chars);
  TextSink* sink = new TextSink();
  engine.SetOutput(sink);
  // Scanning and drawing happen in one pass, so text written before a bad mark stays in the sink
  // when the call fails.
  HRESULT hr = engine.RenderTemplateText(text.data(), text.size());
  Rendered r{hr, sink->text, sink->writes};
  sink->Release();
  return r;
}

// Renders only if the compile succeeded, so a text with bad marks leaves the sink empty.
Rendered render_compiled(std::wstring_view chars, const std::wstring& text) {
  ShowingEngine engine(chars);
  TextSink* sink = new TextSink();
  engine.SetOutput(sink);
  CompiledTemplateRef compiled(CompiledTemplate::Create());
  HRESULT hr = engine.CompileTemplate(text.data(), text.size(), *compiled.p);
  if (SUCCEEDED(hr)) hr = engine.RenderCompiledTemplate(*compiled.p);
  Rendered r{hr, sink->text, sink->writes};
  sink->Release();
  return r;
}

// Picks which command-character set an engine is built with.
enum class Owner { Page, Plixed, Text };

// Any owner other than Page and Plixed gets the text templator's set.
std::wstring_view chars_of(Owner o) {
  switch (o) {
    case Owner::Page:
      return kPlixCommandChars;
    case Owner::Plixed:
      return kPlixedTemplatorCommandChars;
    default:
      return kTextTemplatorCommandChars;
  }
}

struct ScanCase {
  const char* name;
  Owner owner;
  const wchar_t* text;
  const wchar_t* output;  // null: the text fails with "Invalid mark order."
  // Only the direct path writes this much before failing; the compiled path writes nothing.
  const wchar_t* written_before_failure = L"";
};

// Prints only the row name, so gtest messages name the failing row.
std::ostream& operator<<(std::ostream& os, const ScanCase& c) { return os << c.name; }

// A trace of the first row: in "(#*item|price#|#EUR#)" the '*' is the command, the first bar ends
// the name, and "#|#" opens another parameter, giving price and EUR. In "(#%greet|Ann|B#)" only
// the first bar splits, so "Ann|B" is one parameter, which the drawn output cannot show; the
// compile test checks it. In "(#n#|#)" the "#|#" consumes the hash of the close mark, so no close
// follows and the text fails.
const ScanCase kScans[] = {
    {"WorkedExample", Owner::Plixed, L"Hi (#:user#)! (#*item|price#|#EUR#) (#%greet|Ann|B#) ^(#not a tag^#) ^x",
     L"Hi [:|user]! [*|item|price|EUR] [%|greet|Ann|B] (#not a tag#) ^x"},
    {"EmptyText", Owner::Plixed, L"", L""},
    {"EscapedEscape", Owner::Plixed, L"^^", L"^"},
    {"EscapedOpenMark", Owner::Plixed, L"^(#", L"(#"},
    {"EscapedCloseMark", Owner::Plixed, L"^#)", L"#)"},
    {"EscapeBeforeOther", Owner::Plixed, L"^a", L"^a"},
    {"EscapeAtEnd", Owner::Plixed, L"a^", L"a^"},
    {"EscapedSeparatorsOutsideStayAsWritten", Owner::Plixed, L"^|^#|#", L"^|^#|#"},
    {"EmptyTag", Owner::Plixed, L"(##)", L"[|]"},
    {"CommandAlsoSeparator", Owner::Plixed, L"(#|x#)", L"[||x]"},
    {"CommandAlsoSeparatorForPage", Owner::Page, L"(#|x#)", L"[||x]"},
    {"BarOpensListOnce", Owner::Plixed, L"(#n|a|b#)", L"[|n|a|b]"},
    {"HashBarSeparates", Owner::Plixed, L"(#n|a#|#b#)", L"[|n|a|b]"},
    {"HashBarOpensList", Owner::Plixed, L"(#n#|#a#|#b#)", L"[|n|a|b]"},
    {"OneEmptyParameterByBar", Owner::Plixed, L"(#n|#)", L"[|n|]"},
    {"OneEmptyParameterByHashBar", Owner::Plixed, L"(#n#|##)", L"[|n|]"},
    {"HashBarSwallowsCloseMark", Owner::Plixed, L"(#n#|#)", nullptr},
    {"NestedTagKeptAsText", Owner::Plixed, L"(#n|(#m|x#)#)", L"[|n|(#m|x#)]"},
    {"NestedInParameters", Owner::Plixed, L"(#%f#|#(#:a#)#|#b#)", L"[%|f|(#:a#)|b]"},
    {"EscapedBarInName", Owner::Plixed, L"(#:a^|b#)", L"[:|a|b]"},
    {"EscapesInsideTagLoseOneLevel", Owner::Plixed, L"(#a^^^(#^#)^#|#^x#)", L"[|a^(##)#|#^x]"},
    {"TextNoCommand", Owner::Text, L"(#x#)", L"[|x]"},
    {"TextBlankCommand", Owner::Text, L"(# note #)", L"[ |note ]"},
    {"TextTabCommand", Owner::Text, L"(#\tnote#)", L"[\t|note]"},
    {"TextPercentIsName", Owner::Text, L"(#%x#)", L"[|%x]"},
    {"PageBackquote", Owner::Page, L"(#`file#)", L"[`|file]"},
    {"PlixedNoBackquote", Owner::Plixed, L"(#`file#)", L"[|`file]"},
    {"OnlyFirstCharacterIsCommand", Owner::Plixed, L"(#::a#)", L"[:|:a]"},
    {"StrayCloseMark", Owner::Plixed, L"abc#)", nullptr, L"abc"},
    {"UnclosedTag", Owner::Plixed, L"ab(#x", nullptr, L"ab"},
    {"UnclosedNested", Owner::Plixed, L"(#a(#b#)", nullptr},
    {"CloseAfterTag", Owner::Text, L"(#a#)#)", nullptr, L"[|a]"},
};

class Scanner : public testing::TestWithParam<ScanCase> {};

TEST_P(Scanner, DirectAndCompiledAgree) {
  const ScanCase& c = GetParam();
  // Cleared so a report left by an earlier row cannot satisfy the checks below.
  last_reported_error() = {};
  Rendered direct = render_direct(chars_of(c.owner), c.text);
  if (c.output) {
    EXPECT_EQ(direct.hr, S_OK);
    EXPECT_EQ(direct.output, c.output);
  } else {
    EXPECT_EQ(direct.hr, E_FAIL);
    EXPECT_EQ(direct.output, c.written_before_failure);  // written text stays
    EXPECT_EQ(last_reported_error().source, L"Templator");
    EXPECT_EQ(last_reported_error().description, L"Invalid mark order.");
  }
  // Cleared again so the compiled path must raise its own report.
  last_reported_error() = {};
  Rendered compiled = render_compiled(chars_of(c.owner), c.text);
  if (c.output) {
    EXPECT_EQ(compiled.hr, S_OK);
    EXPECT_EQ(compiled.output, c.output);
  } else {
    EXPECT_EQ(compiled.hr, E_FAIL);
    EXPECT_EQ(compiled.output, L"");  // a failed compile writes nothing
    EXPECT_EQ(last_reported_error().description, L"Invalid mark order.");
  }
}

INSTANTIATE_TEST_SUITE_P(Plix, Scanner, testing::ValuesIn(kScans), row_name);

// Three tags give four literals: one before each tag and one after the last. Escapes are resolved
// at compile time, so "^(#" becomes "(#" inside the last literal, while "^x" keeps its caret.
TEST(TemplateCompile, WorkedExampleSplitsIntoLiteralsAndTags) {
  ShowingEngine engine(kPlixedTemplatorCommandChars);
  std::wstring text = L"Hi (#:user#)! (#*item|price#|#EUR#) (#%greet|Ann|B#) ^(#not a tag^#) ^x";
  CompiledTemplateRef compiled(CompiledTemplate::Create());
  ASSERT_EQ(engine.CompileTemplate(text.data(), text.size(), *compiled.p), S_OK);
  std::vector<std::wstring> literals;
  // Literals are BSTRs, read with their stored length.
  for (BSTR l : compiled.p->literals) literals.emplace_back(l, SysStringLen(l));
  EXPECT_EQ(literals, (std::vector<std::wstring>{L"Hi ", L"! ", L" ", L" (#not a tag#) ^x"}));
  ASSERT_EQ(compiled.p->tags.size(), 3u);
  EXPECT_EQ(compiled.p->tags[1].command, L'*');
  EXPECT_EQ(compiled.p->tags[1].name, L"item");
  EXPECT_EQ(compiled.p->tags[1].params, (std::vector<std::wstring>{L"price", L"EUR"}));
  // Only the first bar split the third tag, so its one parameter keeps the inner bar.
  EXPECT_EQ(compiled.p->tags[2].params, (std::vector<std::wstring>{L"Ann|B"}));
  EXPECT_EQ(compiled.p->modified_stamp, 0u);

  // An empty text still compiles to one empty literal and no tags, so a renderer can rely on
  // literals outnumbering tags by one.
  CompiledTemplateRef empty(CompiledTemplate::Create());
  ASSERT_EQ(engine.CompileTemplate(L"", 0, *empty.p), S_OK);
  EXPECT_EQ(empty.p->literals.size(), 1u);
  EXPECT_EQ(SysStringLen(empty.p->literals[0]), 0u);
  EXPECT_TRUE(empty.p->tags.empty());
}

// Traces the write counts for "abc(#x#)de^(#": the direct path makes 3 writes for "abc", 1 for the
// tag, 2 for "de" and 1 for the escaped mark, 7 in all. The compiled path folds the escape into
// its literal, giving "abc", the tag and "de(#".
TEST(TemplateRender, DirectWritesEachCharacterCompiledEachSegment) {
  Rendered direct = render_direct(kTextTemplatorCommandChars, L"abc(#x#)de^(#");
  EXPECT_EQ(direct.output, L"abc[|x]de(#");
  EXPECT_EQ(direct.writes, 3u + 1u + 2u + 1u);  // one per character, one for the tag, one for the escaped mark
  Rendered compiled = render_compiled(kTextTemplatorCommandChars, L"abc(#x#)de^(#");
  EXPECT_EQ(compiled.output, direct.output);
  EXPECT_EQ(compiled.writes, 3u);  // literal, tag, literal
}

// In both paths "a", the ok tag and "b" are written first; then the bad tag's E_ABORT is returned
// unchanged, and "c" and the later tag never go out.
TEST(TemplateRender, FailingTagStopsTheRestAndKeepsWhatWasWritten) {
  for (bool compiled : {false, true}) {
    SCOPED_TRACE(compiled ? "compiled" : "direct");
    ShowingEngine engine(kTextTemplatorCommandChars);
    engine.fail_on_name = L"bad";
    TextSink* sink = new TextSink();
    engine.SetOutput(sink);
    std::wstring text = L"a(#ok#)b(#bad#)c(#later#)";
    HRESULT hr;
    if (compiled) {
      CompiledTemplateRef t(CompiledTemplate::Create());
      ASSERT_EQ(engine.CompileTemplate(text.data(), text.size(), *t.p), S_OK);
      hr = engine.RenderCompiledTemplate(*t.p);
    } else {
      hr = engine.RenderTemplateText(text.data(), text.size());
    }
    EXPECT_EQ(hr, E_ABORT);
    EXPECT_EQ(sink->text, L"a[|ok]b");
    sink->Release();
  }
}

// No sink is set, so the first write fails; the empty text makes no write and succeeds.
TEST(TemplateRender, WithoutSinkFailsAtFirstWrite) {
  ShowingEngine engine(kTextTemplatorCommandChars);
  EXPECT_EQ(engine.RenderTemplateText(L"a", 1), E_FAIL);
  EXPECT_EQ(engine.RenderTemplateText(L"", 0), S_OK);
}

// Random texts over the marks' characters, a blank and letters: both paths
// give the same output or the same failure.
TEST(TemplateRender, DirectAndCompiledAgreeOnRandomTexts) {
  // Eight characters; pick runs 0 to 7, so the terminating null at index 8 is never drawn.
  const wchar_t alphabet[] = L"^(#)| ab";
  // A fixed seed, so a text that fails comes back on every run.
  std::mt19937 random(20261213);
  for (int round = 0; round < 4000; ++round) {
    // Lengths from 0 include the empty text.
    std::uniform_int_distribution<size_t> length(0, 24), pick(0, 7);
    std::wstring text;
    for (size_t n = length(random); n > 0; --n) text += alphabet[pick(random)];
    for (Owner owner : {Owner::Plixed, Owner::Text}) {
      Rendered direct = render_direct(chars_of(owner), text);
      Rendered compiled = render_compiled(chars_of(owner), text);
      // The alphabet is ASCII, so narrowing each character prints the text as is.
      ASSERT_EQ(direct.hr, compiled.hr) << "text: " << std::string(text.begin(), text.end());
      // Outputs are compared only on success, because a failed direct render keeps what it wrote
      // while a failed compile writes nothing.
      if (SUCCEEDED(direct.hr)) {
        ASSERT_EQ(direct.output, compiled.output) << "text: " << std::string(text.begin(), text.end());
      }
    }
  }
}

// Four threads each make 10000 AddRef and Release pairs, so the count should end where it began;
// the last Release drops the reference Create returned.
TEST(CompiledTemplate, CountIsSharedAcrossThreadsAndLastReleaseFrees) {
  CompiledTemplate* t = CompiledTemplate::Create();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([t] {
      for (int k = 0; k < 10000; ++k) {
        t->AddRef();
        t->Release();
      }
    });
  for (auto& th : threads) th.join();
  t->Release();  // ASan reports a leak or a double free if the count drifted
}

}  // namespace
