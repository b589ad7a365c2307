// After a successful parse every part is walked through the collection, part
// list, part and stream objects, as a script would.
#include <string>
#include <string_view>

#include "fuzz/fuzz_bodies.h"
#include "objects/dispatch_toolkit.h"
#include "objects/multipart_form_data_dispatch.h"
#include "objects/multipart_golden_bodies.h"

namespace halv_fuzz {

namespace {

using namespace ombrisa;

// No named arguments are passed, so this serves gets and method calls but not property puts; the
// fuzz only ever passes one argument, so no order question arises.
HRESULT invoke(IDispatch* object, DISPID id, WORD flags, VARIANT* args, UINT count, _variant_t& result) {
  DISPPARAMS params{args, nullptr, count, 0};
  return object->Invoke(id, IID_NULL, 0, flags, &params, &result, nullptr, nullptr);
}

_variant_t number(long long n) {
  _variant_t v;
  v.vt = VT_I4;
  v.llVal = n;
  return v;
}

// A plain script call such as x.Item(i) may be either a method or a property get, so both flags
// are sent.
constexpr WORD kRead = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Every byte of the part is read back through a stream.
bool walk_part(IDispatch* part, const MultipartFormDataPart& record) {
  _variant_t length, stream, bytes, eos;
  // Each of DISPIDs 1 to 6 must answer a property get; only the sixth is kept, as the length
  // compared with the record's size.
  for (DISPID id = 1; id <= 6; ++id) {
    _variant_t value;
    if (FAILED(invoke(part, id, DISPATCH_PROPERTYGET, nullptr, 0, value))) return false;
    if (id == 6) length = value;
  }
  if (length.llVal != static_cast<long long>(record.size())) return false;
  if (FAILED(invoke(part, 7, kRead, nullptr, 0, stream)) || stream.vt != VT_DISPATCH) return false;
  // Asking for one byte more than the part holds must still return exactly the part's bytes and
  // leave the stream at its end, which the next lines check.
  _variant_t all = number(length.llVal + 1);
  if (FAILED(invoke(stream.pdispVal, 1, kRead, &all, 1, bytes)) || bytes.vt != (VT_ARRAY | VT_UI1)) return false;
  if (bytes.parray->rgsabound[0].cElements != record.size()) return false;
  if (record.size() && std::memcmp(bytes.parray->pvData, record.data->data(), record.size()) != 0) return false;
  // After the whole part is read, the stream's property 4 must be True; method 5 then ends the
  // walk.
  if (FAILED(invoke(stream.pdispVal, 4, DISPATCH_PROPERTYGET, nullptr, 0, eos)) || eos.boolVal != VARIANT_TRUE)
    return false;
  _variant_t closed;
  return SUCCEEDED(invoke(stream.pdispVal, 5, DISPATCH_METHOD, nullptr, 0, closed));
}

}  // namespace

bool fuzz_multipart_one(const uint8_t* data, size_t size) {
  // An empty input has no length byte and passes without parsing.
  if (size == 0) return true;
  // The first byte gives the Content-Type length, capped at the bytes left. With size 3 and a
  // first byte of 10, the type is 2 bytes and the body is empty.
  const size_t type_length = std::min<size_t>(data[0], size - 1);
  const std::string_view content_type(reinterpret_cast<const char*>(data + 1), type_length);
  const std::string_view body(reinterpret_cast<const char*>(data + 1 + type_length), size - 1 - type_length);

  MultipartRequestState state;
  _variant_t collection;
  if (request_form_data(state, "POST", content_type, body, nullptr, &collection, nullptr) != S_OK)
    return state.multipart_failed && state.multipart.parts.empty();
  if (collection.vt != VT_DISPATCH) return false;
  _variant_t count;
  if (FAILED(invoke(collection.pdispVal, 2, kRead, nullptr, 0, count))) return false;
  // The collection's count must equal the number of distinct names.
  if (count.llVal != static_cast<long long>(state.multipart.names.size())) return false;
  size_t parts_seen = 0;
  // Indexes are 1-based as in script: collection item i pairs with names[i - 1], and index maps
  // that name to the positions of its parts.
  for (long long i = 1; i <= count.llVal; ++i) {
    _variant_t index = number(i), key, list, parts;
    if (FAILED(invoke(collection.pdispVal, 3, kRead, &index, 1, key)) || key.vt != VT_BSTR) return false;
    if (FAILED(invoke(collection.pdispVal, 0, kRead, &index, 1, list)) || list.vt != VT_DISPATCH) return false;
    if (FAILED(invoke(list.pdispVal, 2, kRead, nullptr, 0, parts))) return false;
    const auto& positions = state.multipart.index.at(state.multipart.names[static_cast<size_t>(i - 1)]);
    if (parts.llVal != static_cast<long long>(positions.size())) return false;
    for (long long p = 1; p <= parts.llVal; ++p) {
      _variant_t at = number(p), part;
      if (FAILED(invoke(list.pdispVal, 0, kRead, &at, 1, part)) || part.vt != VT_DISPATCH) return false;
      if (!walk_part(part.pdispVal, state.multipart.parts[positions[static_cast<size_t>(p - 1)]])) return false;
      ++parts_seen;
    }
  }
  // Every part must be reached through its name; a part missed by the walk makes the totals
  // differ.
  return parts_seen == state.multipart.parts.size();
}

std::vector<std::string> multipart_seed_inputs() {
  std::vector<std::string> seeds;
  for (const auto& g : halv_test::multipart_golden_bodies()) {
    // The length byte holds at most 255, so a longer Content-Type is cut to 255 bytes, which is
    // exactly what fuzz_multipart_one reads back.
    std::string input(1, static_cast<char>(std::min<size_t>(g.content_type.size(), 255)));
    input.append(g.content_type.substr(0, 255));
    input.append(g.body);
    seeds.push_back(std::move(input));
  }
  return seeds;
}

}  // namespace halv_fuzz

#ifdef HALV_LIBFUZZER
std::vector<std::string> halv_fuzz::seed_inputs() { return halv_fuzz::multipart_seed_inputs(); }

// This is built only into the libFuzzer target. A broken invariant traps, so the fuzzer keeps the
// input that caused it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!halv_fuzz::fuzz_multipart_one(data, size)) __builtin_trap();
  return 0;
}
#endif
