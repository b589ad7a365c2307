#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kel.h"
#include "test_objects.h"
#include "row_name.h"

using namespace kel_test;

namespace {

TEST(SafeArrayCreate, ElementTypesFeaturesAndSizes) {
  struct Case {
    VARTYPE vt;
    uint16_t features;
    uint32_t element_size;
  } cases[] = {{VT_BSTR, 0x0101, 8}, {VT_UI1, 0x0001, 1}, {VT_VARIANT, 0x0801, 16}};
  for (const Case& c : cases) {
    SAFEARRAY* sa = SafeArrayCreateVector(c.vt, 0, 4);
    ASSERT_NE(sa, nullptr) << c.vt;
    EXPECT_EQ(sa->fFeatures, c.features);
    EXPECT_EQ(sa->cbElements, c.element_size);
    EXPECT_EQ(sa->cLocks, 0u);
    // The spare bound record after the last dimension is zero.
    EXPECT_EQ(sa->rgsabound[1].cElements, 0u);
    EXPECT_EQ(sa->rgsabound[1].lLbound, 0);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(sa, &vt), S_OK);
    EXPECT_EQ(vt, c.vt);
    EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
  }
  SAFEARRAYBOUND b = {3, 0};
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, &b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 0, &b), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 1, nullptr), nullptr);
  // An element count that overflows 64 bits is refused.
  SAFEARRAYBOUND huge[3] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 3, huge), nullptr);
}

// A 3 x 4 array of variants with bounds {3, 0} and {4, 1}.
class TwoDimensional : public testing::Test {
protected:
  void SetUp() override {
    SAFEARRAYBOUND bounds[2] = {{3, 0}, {4, 1}};
    sa_ = SafeArrayCreate(VT_VARIANT, 2, bounds);
    ASSERT_NE(sa_, nullptr);
  }
  void TearDown() override {
    if (sa_) {
      EXPECT_EQ(SafeArrayDestroy(sa_), S_OK);
    }
  }
  SAFEARRAY* sa_ = nullptr;
};

TEST_F(TwoDimensional, BoundsByDimension) {
  EXPECT_EQ(SafeArrayGetDim(sa_), 2u);
  struct Case {
    unsigned dim;
    HRESULT hr;
    long lower, upper;
  } cases[] = {{1, S_OK, 0, 2}, {2, S_OK, 1, 4}, {0, DISP_E_BADINDEX, 0, 0}, {3, DISP_E_BADINDEX, 0, 0}};
  for (const Case& c : cases) {
    long lower = -99, upper = -99;
    EXPECT_EQ(SafeArrayGetLBound(sa_, c.dim, &lower), c.hr) << c.dim;
    EXPECT_EQ(SafeArrayGetUBound(sa_, c.dim, &upper), c.hr) << c.dim;
    if (c.hr == S_OK) {
      EXPECT_EQ(lower, c.lower);
      EXPECT_EQ(upper, c.upper);
    }
  }
  EXPECT_EQ(SafeArrayGetLBound(sa_, 1, nullptr), E_INVALIDARG);
  long out;
  EXPECT_EQ(SafeArrayGetUBound(nullptr, 1, &out), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
}

TEST_F(TwoDimensional, ElementsStartEmptyAndElementReadNeedsOneDimension) {
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(sa_, &data), S_OK);
  const VARIANT* v = static_cast<const VARIANT*>(data);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(v[i].vt, VT_EMPTY) << i;
  EXPECT_EQ(SafeArrayUnaccessData(sa_), S_OK);
  long index = 0;
  VARIANT out;
  EXPECT_EQ(SafeArrayGetElement(sa_, &index, &out), E_INVALIDARG);
}

TEST_F(TwoDimensional, OneDataLockAtATime) {
  void* first = nullptr;
  void* second = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(SafeArrayUnaccessData(sa_), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayAccessData(sa_, &first), S_OK);
  EXPECT_EQ(first, sa_->pvData);
  EXPECT_EQ(SafeArrayAccessData(sa_, &second), E_UNEXPECTED);
  EXPECT_EQ(second, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(SafeArrayDestroy(sa_), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(sa_), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(sa_), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayAccessData(nullptr, &first), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAccessData(sa_, nullptr), E_INVALIDARG);
}

TEST(SafeArrayVector, BoundsOfVectors) {
  struct Case {
    VARTYPE vt;
    long lower;
    unsigned long count;
    long upper;
  } cases[] = {{VT_VARIANT, -1, 3, 1}, {VT_BSTR, 0, 0, -1}, {VT_UI1, 5, 1, 5}, {VT_UI1, -10, 0, -11}};
  for (const Case& c : cases) {
    SAFEARRAY* sa = SafeArrayCreateVector(c.vt, c.lower, c.count);
    ASSERT_NE(sa, nullptr);
    long lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(sa, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(sa, 1, &upper), S_OK);
    EXPECT_EQ(lower, c.lower);
    EXPECT_EQ(upper, c.upper);
    EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
  }
  // A count that does not fit the 32-bit bound record is refused, not cut.
  EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 0, 0x100000001ul), nullptr);
}

TEST(SafeArrayElements, ReadByIndexWithinBounds) {
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 10, 3);
  ASSERT_NE(bytes, nullptr);
  std::memcpy(bytes->pvData, "xyz", 3);
  SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(strings, nullptr);
  static_cast<BSTR*>(strings->pvData)[0] = SysAllocString(L"first");
  SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, -1, 2);
  ASSERT_NE(variants, nullptr);
  static_cast<VARIANT*>(variants->pvData)[1] = make_bstr(L"second");

  struct Case {
    SAFEARRAY* sa;
    long index;
    HRESULT hr;
  } bounds[] = {{bytes, 9, DISP_E_BADINDEX},   {bytes, 13, DISP_E_BADINDEX},    {strings, -1, DISP_E_BADINDEX},
                {strings, 2, DISP_E_BADINDEX}, {variants, -2, DISP_E_BADINDEX}, {variants, 1, DISP_E_BADINDEX}};
  for (const Case& c : bounds) {
    VARIANT out;
    long index = c.index;
    EXPECT_EQ(SafeArrayGetElement(c.sa, &index, &out), c.hr) << c.index;
  }

  long index = 12;
  char byte = 0;
  ASSERT_EQ(SafeArrayGetElement(bytes, &index, &byte), S_OK);
  EXPECT_EQ(byte, 'z');

  BSTR text = nullptr;
  index = 0;
  ASSERT_EQ(SafeArrayGetElement(strings, &index, &text), S_OK);
  EXPECT_STREQ(text, L"first");
  EXPECT_NE(text, static_cast<BSTR*>(strings->pvData)[0]);
  SysFreeString(text);
  index = 1;
  text = reinterpret_cast<BSTR>(0x1);
  ASSERT_EQ(SafeArrayGetElement(strings, &index, &text), S_OK);
  EXPECT_EQ(text, nullptr);

  VARIANT v;
  index = 0;
  ASSERT_EQ(SafeArrayGetElement(variants, &index, &v), S_OK);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_STREQ(v.bstrVal, L"second");
  VariantClear(&v);

  EXPECT_EQ(SafeArrayGetElement(bytes, nullptr, &byte), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(bytes, &index, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(bytes), S_OK);
  EXPECT_EQ(SafeArrayDestroy(strings), S_OK);
  EXPECT_EQ(SafeArrayDestroy(variants), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), E_INVALIDARG);
}

TEST(SafeArrayCopy, CopiesOwnTheirElements) {
  SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 1, 3);
  ASSERT_NE(strings, nullptr);
  BSTR* s = static_cast<BSTR*>(strings->pvData);
  s[0] = SysAllocString(L"a");
  s[2] = SysAllocStringLen(L"b\0c", 3);  // copies keep the whole text
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(strings, &copy), S_OK);
  ASSERT_EQ(SafeArrayDestroy(strings), S_OK);
  BSTR* c = static_cast<BSTR*>(copy->pvData);
  EXPECT_STREQ(c[0], L"a");
  EXPECT_EQ(c[1], nullptr);
  EXPECT_EQ(SysStringLen(c[2]), 3u);
  long lower = 0;
  EXPECT_EQ(SafeArrayGetLBound(copy, 1, &lower), S_OK);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(copy->fFeatures, 0x0101);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

  // Variant elements are deep copies: nested arrays and object references.
  ValueDispatch obj;
  SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  ASSERT_NE(variants, nullptr);
  VARIANT* v = static_cast<VARIANT*>(variants->pvData);
  v[0].vt = VT_DISPATCH;
  v[0].pdispVal = &obj;
  obj.AddRef();
  v[1].vt = VT_ARRAY | VT_UI1;
  v[1].parray = SafeArrayCreateVector(VT_UI1, 0, 2);
  ASSERT_EQ(SafeArrayCopy(variants, &copy), S_OK);
  EXPECT_EQ(obj.refs, 3u);
  VARIANT* cv = static_cast<VARIANT*>(copy->pvData);
  EXPECT_NE(cv[1].parray, v[1].parray);
  ASSERT_EQ(SafeArrayDestroy(variants), S_OK);
  EXPECT_EQ(obj.refs, 2u);
  ASSERT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(obj.refs, 1u);

  // A locked source copies unlocked.
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 0);
  void* data;
  ASSERT_EQ(SafeArrayAccessData(bytes, &data), S_OK);
  ASSERT_EQ(SafeArrayCopy(bytes, &copy), S_OK);
  EXPECT_EQ(copy->cLocks, 0u);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(bytes), S_OK);
  EXPECT_EQ(SafeArrayDestroy(bytes), S_OK);

  copy = reinterpret_cast<SAFEARRAY*>(0x1);
  EXPECT_EQ(SafeArrayCopy(nullptr, &copy), E_INVALIDARG);
  EXPECT_EQ(copy, reinterpret_cast<SAFEARRAY*>(0x1));
}

TEST(SafeArrayDestroy, ArrayWithoutOwnedMemoryReleasesOnlyElements) {
  // A caller-built descriptor over its own storage: elements are released,
  // the memory stays with its owner.
  alignas(SAFEARRAY) unsigned char storage[sizeof(SAFEARRAY) + sizeof(SAFEARRAYBOUND)] = {};
  SAFEARRAY* sa = reinterpret_cast<SAFEARRAY*>(storage);
  BSTR elements[2] = {SysAllocString(L"x"), nullptr};
  sa->cDims = 1;
  sa->fFeatures = 0x0100;
  sa->cbElements = 8;
  sa->pvData = elements;
  sa->rgsabound[0].cElements = 2;
  EXPECT_EQ(SafeArrayDestroy(sa), S_OK);  // frees "x" (a leak would show under the sanitizer)
}

// Runs `body` on a thread with a native stack of 512 KB, as secondary threads
// of other platforms have, and waits for it.
void on_small_stack(const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  int created = pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  ASSERT_EQ(created, 0);
  pthread_join(thread, nullptr);
}

// An array value holding `levels` arrays, each nested in the one before; the
// innermost holds `innermost`.
VARIANT nested_arrays(int levels, VARIANT innermost) {
  VARIANT v = innermost;
  for (int i = 0; i < levels; ++i) {
    SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    static_cast<VARIANT*>(sa->pvData)[0] = v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_VARIANT;
    v.parray = sa;
  }
  return v;
}

struct NestingCase {
  const char* name;
  int levels;
  HRESULT copied;
};

class CopyOfNestedArrays : public testing::TestWithParam<NestingCase> {};

// Copies follow at most 64 levels of nested arrays; a deeper copy fails as
// running out of memory does and leaves nothing shared with the source.
TEST_P(CopyOfNestedArrays, FollowAtMost64Levels) {
  const NestingCase& c = GetParam();
  on_small_stack([&] {
    VARIANT source = nested_arrays(c.levels, make_bstr(L"leaf"));
    SAFEARRAY* copy = reinterpret_cast<SAFEARRAY*>(0x1);
    EXPECT_EQ(SafeArrayCopy(source.parray, &copy), c.copied);
    if (SUCCEEDED(c.copied)) {
      EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    } else {
      EXPECT_EQ(copy, reinterpret_cast<SAFEARRAY*>(0x1));
    }

    VARIANT dest = make_bstr(L"old");
    EXPECT_EQ(VariantCopy(&dest, &source), c.copied);
    if (SUCCEEDED(c.copied)) {
      EXPECT_EQ(dest.vt, VT_ARRAY | VT_VARIANT);
      EXPECT_NE(dest.parray, source.parray);
    } else {
      EXPECT_EQ(dest.vt, VT_EMPTY);
    }
    VariantClear(&dest);

    // A refused copy leaves the thread able to copy 64 levels again.
    VARIANT inner = source;
    for (int i = 64; i < c.levels; ++i) inner = static_cast<VARIANT*>(inner.parray->pvData)[0];
    VARIANT again;
    VariantInit(&again);
    EXPECT_EQ(VariantCopy(&again, &inner), S_OK);
    VariantClear(&again);
    VariantClear(&source);
  });
}

const NestingCase kNestingCases[] = {
    {"OneLevel", 1, S_OK},
    {"SixtyThreeLevels", 63, S_OK},
    {"SixtyFourLevels", 64, S_OK},
    {"SixtyFiveLevels", 65, E_OUTOFMEMORY},
    {"ThousandLevels", 1000, E_OUTOFMEMORY},
};
INSTANTIATE_TEST_SUITE_P(Levels, CopyOfNestedArrays, testing::ValuesIn(kNestingCases), row_name);

// Notes the order in which the objects of a test lose their last reference.
class LoggedObject final : public ValueDispatch {
public:
  LoggedObject(int id, std::vector<int>* log) : m_id(id), m_log(log) {}
  ULONG Release() override {
    if (--refs == 0) m_log->push_back(m_id);
    return refs;
  }

private:
  int m_id;
  std::vector<int>* m_log;
};

// Arrays nested far deeper than the native stack could follow are released
// in a loop, each element once, in the order a shallow array releases them.
TEST(SafeArrayDestroy, DeepNestingReleasedWithoutRecursionInOrder) {
  constexpr int kLevels = 100000;
  std::vector<LoggedObject> objects;
  objects.reserve(kLevels);
  std::vector<int> released;
  released.reserve(kLevels);
  for (int i = 0; i < kLevels; ++i) objects.emplace_back(i, &released);
  on_small_stack([&] {
    // Level i holds object i, then level i + 1.
    VARIANT v;
    VariantInit(&v);
    for (int i = kLevels - 1; i >= 0; --i) {
      SAFEARRAY* sa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
      ASSERT_NE(sa, nullptr);
      VARIANT* e = static_cast<VARIANT*>(sa->pvData);
      e[0].vt = VT_DISPATCH;
      e[0].pdispVal = &objects[i];
      e[1] = v;
      VariantInit(&v);
      v.vt = VT_ARRAY | VT_VARIANT;
      v.parray = sa;
    }
    EXPECT_EQ(VariantClear(&v), S_OK);
  });
  ASSERT_EQ(released.size(), static_cast<size_t>(kLevels));
  for (int i = 0; i < kLevels; ++i) {
    if (released[i] != i) {
      ADD_FAILURE() << "release " << i << " was object " << released[i];
      break;
    }
  }
}

// Variant elements that hold objects (of either interface, or none) are
// released once each in element order, and every element is left Empty: a
// descriptor over the caller's own storage shows what the release left.
TEST(SafeArrayDestroy, ObjectElementsReleasedInOrderAndLeftEmpty) {
  std::vector<int> released;
  LoggedObject first(1, &released), second(2, &released), third(3, &released);
  alignas(SAFEARRAY) unsigned char storage[sizeof(SAFEARRAY) + sizeof(SAFEARRAYBOUND)] = {};
  SAFEARRAY* sa = reinterpret_cast<SAFEARRAY*>(storage);
  VARIANT elements[6];
  for (VARIANT& e : elements) VariantInit(&e);
  elements[0].vt = VT_DISPATCH;
  elements[0].pdispVal = &first;
  elements[1].vt = VT_DISPATCH;  // Nothing
  elements[2].vt = VT_UNKNOWN;
  elements[2].punkVal = &second;
  elements[3].vt = VT_BSTR;
  elements[3].bstrVal = SysAllocString(L"x");
  elements[4].vt = VT_I4;
  elements[4].lVal = 7;
  elements[5].vt = VT_DISPATCH;
  elements[5].pdispVal = &third;
  third.AddRef();  // held elsewhere too: this release is not its last
  sa->cDims = 1;
  sa->fFeatures = FADF_VARIANT;
  sa->cbElements = sizeof(VARIANT);
  sa->pvData = elements;
  sa->rgsabound[0].cElements = 6;
  ASSERT_EQ(SafeArrayDestroy(sa), S_OK);
  EXPECT_EQ(released, (std::vector<int>{1, 2}));
  EXPECT_EQ(third.refs, 1u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(elements[i].vt, VT_EMPTY) << "element " << i;
}

// A walked array that its variant let go of is marked for the walker, which
// destroys it; an array locked by anyone else stays alive and unowned.
TEST(SafeArrayLocks, ClearedWhileWalkedIsMarkedForTheWalker) {
  SAFEARRAYBOUND bound{3, 0};
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 1, &bound);
  ASSERT_NE(sa, nullptr);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(sa, &data), S_OK);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = sa;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(sa->fFeatures & FADF_ORPHANED, 0) << "not walked: no mark";
  sa->fFeatures = static_cast<uint16_t>(sa->fFeatures | FADF_WALKED);
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = sa;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_NE(sa->fFeatures & FADF_ORPHANED, 0);
  // A copy made meanwhile is an ordinary array.
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(sa, &copy), S_OK);
  EXPECT_EQ(copy->fFeatures & (FADF_WALKED | FADF_ORPHANED), 0);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(sa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
}

}  // namespace
