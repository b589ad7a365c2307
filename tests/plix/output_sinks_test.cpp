// Choosing the output object: the kinds are asked in a fixed order, the
// previous sink is let go, and an object of no accepted kind leaves none.
#include <gtest/gtest.h>

#include "components/plix/templator_concept.h"
#include "plix/fake_sinks.h"

namespace {

using namespace plix;
using namespace plix_test;

// A minimal concrete engine whose DrawTag draws nothing, so each test here exercises only the base
// class's output path.
class PlainEngine : public CTemplatorConcept {
public:
  PlainEngine() : CTemplatorConcept(kTextTemplatorCommandChars) {}
  HRESULT DrawTag(const TemplateTag&) override { return S_OK; }
};

// The _bstr_t owns the BSTR and frees it only when this helper returns, after Write has finished
// with it.
HRESULT write(CTemplatorConcept& engine, const wchar_t* text) {
  _bstr_t t(text);
  return engine.Write(t.GetBSTR());
}

TEST(OutputSinks, StreamComponentWinsOverIStream) {
  PlainEngine engine;
  ByteSink* both = new ByteSink(true);
  // The object is passed as an IStream, yet the text arrives through its stream component side and
  // no bytes are written, so the engine tries the stream component kind before IStream.
  ASSERT_EQ(engine.SetOutput(static_cast<plix::IStream*>(both)), S_OK);
  EXPECT_EQ(write(engine, L"ab"), S_OK);
  EXPECT_EQ(both->text_writes, std::vector<std::wstring>{L"ab"});
  EXPECT_TRUE(both->bytes.empty());
  EXPECT_EQ(engine.StreamSink(), static_cast<IStreamObject*>(both));
  // Clearing the output must drop the engine's reference before refs is checked below.
  engine.SetOutput(nullptr);
  EXPECT_EQ(both->refs, 1);  // the sink let its reference go
  both->Release();
}

TEST(OutputSinks, ResponseGetsTheTextAndItsFailureEndsTheRendering) {
  PlainEngine engine;
  ResponseSink* response = new ResponseSink();
  ASSERT_EQ(engine.SetOutput(static_cast<IResponse*>(response)), S_OK);
  EXPECT_EQ(engine.RenderTemplateText(L"ab", 2), S_OK);
  EXPECT_EQ(response->body, L"ab");
  response->fail_writes = E_ACCESSDENIED;
  // The sink's failure code comes back unchanged from RenderTemplateText rather than being turned
  // into a generic failure.
  EXPECT_EQ(engine.RenderTemplateText(L"cd", 2), E_ACCESSDENIED);
  EXPECT_EQ(response->body, L"abc");  // stopped at the first failing write
  response->Release();
}

TEST(OutputSinks, IStreamGetsFourBytesPerCharacter) {
  PlainEngine engine;
  ByteSink* bytes = new ByteSink(false);
  ASSERT_EQ(engine.SetOutput(static_cast<plix::IStream*>(bytes)), S_OK);
  EXPECT_EQ(write(engine, L"ab"), S_OK);
  // Each character becomes four bytes, low byte first: L"ab" gives 'a',0,0,0 then 'b',0,0,0, eight
  // bytes in all.
  std::vector<unsigned char> expected = {'a', 0, 0, 0, 'b', 0, 0, 0};
  EXPECT_EQ(bytes->bytes, expected);
  EXPECT_EQ(engine.StreamSink(), nullptr);  // not a stream component
  bytes->Release();
}

TEST(OutputSinks, TextStreamObjectGetsTheText) {
  PlainEngine engine;
  TextSink* sink = new TextSink();
  ASSERT_EQ(engine.SetOutput(sink), S_OK);
  EXPECT_EQ(write(engine, L"x<y"), S_OK);
  EXPECT_EQ(sink->text, L"x<y");
  IUnknown* out = nullptr;
  // GetOutput hands back a reference of its own, which the test must release as well as its
  // creation reference.
  ASSERT_EQ(engine.GetOutput(&out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(sink));
  out->Release();
  sink->Release();
}

TEST(OutputSinks, NoAcceptedKindLeavesNoSink) {
  PlainEngine engine;
  TextSink* first = new TextSink();
  engine.SetOutput(first);
  NoSink* none = new NoSink();
  // The rejected object gives E_INVALIDARG, but only after the previous sink has been let go.
  EXPECT_EQ(engine.SetOutput(none), E_INVALIDARG);
  EXPECT_EQ(first->refs, 1);  // the earlier sink is already let go
  // Preset to a non-null value so the check proves GetOutput writes nullptr when there is no sink.
  IUnknown* out = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(engine.GetOutput(&out), S_OK);
  EXPECT_EQ(out, nullptr);
  // With no sink left, a write fails with E_FAIL instead of being dropped silently.
  EXPECT_EQ(write(engine, L"a"), E_FAIL);
  // The rejected object keeps no reference in the engine.
  EXPECT_EQ(none->refs, 1);
  none->Release();
  first->Release();
}

TEST(OutputSinks, NothingRemovesTheSink) {
  PlainEngine engine;
  TextSink* sink = new TextSink();
  engine.SetOutput(sink);
  // Passing nullptr is accepted with S_OK and removes the sink rather than being treated as an
  // object of no accepted kind.
  EXPECT_EQ(engine.SetOutput(nullptr), S_OK);
  IUnknown* out = nullptr;
  EXPECT_EQ(engine.GetOutput(&out), S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(write(engine, L"a"), E_FAIL);
  EXPECT_TRUE(sink->text.empty());
  sink->Release();
}

}  // namespace
