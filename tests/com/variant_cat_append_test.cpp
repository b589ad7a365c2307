// VarCatAppend: the same answer as VarCat(target, right, target) for every
// pair of operand types, in place and in amortised linear time for texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "kel.h"
#include "row_name.h"

namespace {

struct Operand {
  const char* name;
  VARIANT (*make)();
};

VARIANT text(const wchar_t* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s);
  return v;
}
VARIANT of(VARTYPE vt, long long i, double d = 0) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  if (vt == VT_R8 || vt == VT_DATE)
    v.dblVal = d;
  else if (vt == VT_BOOL)
    v.boolVal = i ? VARIANT_TRUE : VARIANT_FALSE;
  else
    v.llVal = i;
  return v;
}

const Operand kOperands[] = {
    {"text", [] { return text(L"ab"); }},
    {"empty_text", [] { return text(L""); }},
    {"null_text", [] { return of(VT_BSTR, 0); }},
    // Joined as the characters a text reader takes from it, never read past
    // its block by its byte count.
    {"byte_string",
     [] {
       VARIANT v = of(VT_BSTR, 0);
       v.bstrVal = SysAllocStringByteLen("abcde", 5);
       return v;
     }},
    {"empty", [] { return of(VT_EMPTY, 0); }},
    {"null", [] { return of(VT_NULL, 0); }},
    {"true", [] { return of(VT_BOOL, 1); }},
    {"false", [] { return of(VT_BOOL, 0); }},
    {"i8", [] { return of(VT_I8, -42); }},
    {"i8_lowest", [] { return of(VT_I8, INT64_MIN); }},
    {"i4", [] { return of(VT_I4, 7); }},
    {"i4_with_64_bits", [] { return of(VT_I4, 5000000000LL); }},
    {"i2", [] { return of(VT_I2, -300); }},
    {"ui1", [] { return of(VT_UI1, 200); }},
    {"ui8", [] { return of(VT_UI8, -1); }},
    {"r8", [] { return of(VT_R8, 0, 2.5); }},
    {"r8_third", [] { return of(VT_R8, 0, 1.0 / 3); }},
    {"r8_huge", [] { return of(VT_R8, 0, -1e300); }},
    {"date", [] { return of(VT_DATE, 0, 45000.5); }},
};

std::string show(const VARIANT& v) {
  std::string out = std::to_string(v.vt) + ":";
  if (v.vt == VT_BSTR && v.bstrVal)
    for (unsigned i = 0; i < kel::text_length(v.bstrVal); ++i) out += static_cast<char>(v.bstrVal[i]);
  return out;
}

// `got` holds the characters of `expected`, and its terminator.
void expect_same_text(BSTR got, BSTR expected) {
  ASSERT_EQ(SysStringLen(got), SysStringLen(expected));
  if (got) {
    EXPECT_EQ(std::wstring(got, SysStringLen(got)), std::wstring(expected, SysStringLen(got)));
    EXPECT_EQ(got[SysStringLen(got)], L'\0');
  }
}

// An appending call on texts it cannot take: a held text's owner gets a text
// of its own (`grown`) while the held one keeps its characters; a byte
// string is left to VarCatAppend (S_FALSE) and a text that would not fit
// stays as it was.
template <class Append, class ByteAppend, class Oversized>
void expect_held_byte_and_oversized_stay(Append append, const wchar_t* grown, ByteAppend byte_append,
                                         Oversized oversized) {
  BSTR owner = SysAllocString(L"held");
  BSTR held = SysHoldString(owner);
  ASSERT_EQ(append(&owner), S_OK);
  EXPECT_EQ(std::wstring(owner), grown);
  EXPECT_EQ(std::wstring(held), L"held");
  EXPECT_EQ(SysStringLen(held), 4u);
  SysFreeString(held);
  SysFreeString(owner);

  BSTR bytes = SysAllocStringByteLen("abc", 3);
  BSTR before = bytes;
  EXPECT_EQ(byte_append(&bytes), S_FALSE);
  EXPECT_EQ(bytes, before);
  EXPECT_EQ(SysStringByteLen(bytes), 3u);
  SysFreeString(bytes);

  BSTR small = SysAllocString(L"ab");
  before = small;
  EXPECT_EQ(oversized(&small), E_OUTOFMEMORY);
  EXPECT_EQ(small, before);
  EXPECT_EQ(std::wstring(small), L"ab");
  SysFreeString(small);
}

TEST(VarCatAppend, SameAsVarCatForEveryPair) {
  for (const auto& left : kOperands)
    for (const auto& right : kOperands) {
      SCOPED_TRACE(std::string(left.name) + " & " + right.name);
      VARIANT a = left.make(), b = right.make(), expected;
      VariantInit(&expected);
      HRESULT want = VarCat(&a, &b, &expected);
      HRESULT got = VarCatAppend(&a, &b);
      EXPECT_EQ(got, want);
      if (SUCCEEDED(want)) {
        EXPECT_EQ(show(a), show(expected));
      }
      VariantClear(&a);
      VariantClear(&b);
      VariantClear(&expected);
    }
}

TEST(VarCatAppend, OwnTextThroughReference) {
  VARIANT a = text(L"xy");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &a;
  // Several rounds, so the block moves while its own text is the source.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(VarCatAppend(&a, &ref), S_OK);
  ASSERT_EQ(SysStringLen(a.bstrVal), 2u << 12);
  for (unsigned i = 0; i < SysStringLen(a.bstrVal); ++i) ASSERT_EQ(a.bstrVal[i], i % 2 ? L'y' : L'x');
  EXPECT_EQ(a.bstrVal[SysStringLen(a.bstrVal)], L'\0');
  VariantClear(&a);
}

TEST(VarCatAppend, GrowsByDoubling) {
  VARIANT a = text(L"");
  VARIANT piece = text(L"0123456789");
  std::vector<BSTR> blocks;
  const int rounds = 100000;
  for (int i = 0; i < rounds; ++i) {
    ASSERT_EQ(VarCatAppend(&a, &piece), S_OK);
    if (blocks.empty() || blocks.back() != a.bstrVal) blocks.push_back(a.bstrVal);
  }
  ASSERT_EQ(SysStringLen(a.bstrVal), 10u * rounds);
  EXPECT_EQ(std::wcsncmp(a.bstrVal + 10 * (rounds - 1), L"0123456789", 10), 0);
  EXPECT_EQ(a.bstrVal[10 * rounds], L'\0');
  // Four million bytes take a few dozen moves at most, not one per piece.
  EXPECT_LT(blocks.size(), 64u);
  VariantClear(&a);
  VariantClear(&piece);
}

// A text grown past the sizes where its block grows fourfold (from 128 KB)
// keeps every character, whether a piece lands in the room left or moves
// the block; a piece of each length up to 97 meets every block end.
TEST(VarCatAppend, LargeTextKeepsEveryCharacterAcrossBlockSizes) {
  VARIANT a = text(L"");
  std::wstring expected;
  size_t length = 1;
  while (expected.size() < 300000) {
    std::wstring chars;
    for (size_t i = 0; i < length; ++i) chars.push_back(wchar_t(L'a' + (expected.size() + i) % 26));
    VARIANT piece = text(chars.c_str());
    ASSERT_EQ(VarCatAppend(&a, &piece), S_OK) << "at " << expected.size();
    VariantClear(&piece);
    expected += chars;
    length = length % 97 + 1;
  }
  ASSERT_EQ(SysStringLen(a.bstrVal), expected.size());
  EXPECT_EQ(std::wmemcmp(a.bstrVal, expected.data(), expected.size()), 0);
  EXPECT_EQ(a.bstrVal[expected.size()], L'\0');
  VariantClear(&a);
}

TEST(VarCatAppend, CopyIsNotChanged) {
  VARIANT a = text(L"base"), b;
  VariantInit(&b);
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  VARIANT piece = text(L"+more");
  ASSERT_EQ(VarCatAppend(&a, &piece), S_OK);
  EXPECT_EQ(show(a), "8:base+more");
  EXPECT_EQ(show(b), "8:base");
  VariantClear(&a);
  VariantClear(&b);
  VariantClear(&piece);
}

// A held text keeps its characters whatever its other owner does: an append
// moves that owner to a copy of its own (with room, so later appends are in
// place again), freeing it leaves the holder's text readable, and each owner
// frees once (the leak checker sees the block go).
TEST(SysHoldString, HeldTextOutlivesItsOwnersChanges) {
  struct Case {
    const char* name;
    void (*change)(VARIANT* owner);
    const char* owner_after;
  };
  const Case cases[] = {
      {"appended to",
       [](VARIANT* owner) {
         VARIANT piece = text(L"+more");
         ASSERT_EQ(VarCatAppend(owner, &piece), S_OK);
         VariantClear(&piece);
       },
       "8:held+more"},
      {"appended to twice",
       [](VARIANT* owner) {
         VARIANT piece = text(L"+1");
         ASSERT_EQ(VarCatAppend(owner, &piece), S_OK);
         BSTR moved = owner->bstrVal;
         ASSERT_EQ(VarCatAppend(owner, &piece), S_OK);
         EXPECT_EQ(owner->bstrVal, moved) << "the copy has room to grow in place";
         VariantClear(&piece);
       },
       "8:held+1+1"},
      {"cleared", [](VARIANT* owner) { VariantClear(owner); }, "0:"},
      {"given another text",
       [](VARIANT* owner) {
         VariantClear(owner);
         *owner = text(L"other");
       },
       "8:other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT owner = text(L"held");
    BSTR held = SysHoldString(owner.bstrVal);
    ASSERT_EQ(held, owner.bstrVal);
    c.change(&owner);
    EXPECT_EQ(show(owner), c.owner_after);
    EXPECT_EQ(SysStringLen(held), 4u);
    EXPECT_EQ(std::wstring(held), L"held");
    SysFreeString(held);
    VariantClear(&owner);
  }
}

TEST(SysHoldString, NullAndByteStringsAreNotHeld) {
  EXPECT_EQ(SysHoldString(nullptr), nullptr);
  BSTR bytes = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysHoldString(bytes), nullptr);
  SysFreeString(bytes);
}

// Texts and numbers are read in place, through a reference as well as
// directly; a reference to Null or Bool joins as the value itself would.
TEST(VarCat, SidesThroughAReference) {
  VARIANT word = text(L"ab"), number = of(VT_I8, -42), fraction = of(VT_R8, 0, 2.5), truth = of(VT_BOOL, 1),
          null = of(VT_NULL, 0);
  auto ref = [](VARIANT* to) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_BYREF | VT_VARIANT;
    r.pvarVal = to;
    return r;
  };
  VARIANT dangling;
  VariantInit(&dangling);
  dangling.vt = VT_BYREF | VT_VARIANT;
  dangling.pvarVal = nullptr;
  struct Row {
    const char* name;
    VARIANT left, right;
    HRESULT hr;
    std::string joined;  // as show() writes the result
  };
  const Row rows[] = {
      {"text & reference to a number", word, ref(&number), S_OK, "8:ab-42"},
      {"reference to a double & reference to text", ref(&fraction), ref(&word), S_OK, "8:2.5ab"},
      {"reference to a boolean joins its word", ref(&truth), word, S_OK, "8:Trueab"},
      {"reference to Null gives the other side", ref(&null), ref(&truth), S_OK, "8:True"},
      {"null reference", dangling, word, E_INVALIDARG, "0:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VARIANT left = row.left, right = row.right, result;
    VariantInit(&result);
    EXPECT_EQ(VarCat(&left, &right, &result), row.hr);
    EXPECT_EQ(show(result), row.joined);
    VariantClear(&result);
  }
  for (VARIANT* v : {&word, &number, &fraction, &truth, &null}) VariantClear(v);
}

TEST(VarCatReserve, SameAsVarCatForEveryPair) {
  for (const auto& left : kOperands)
    for (const auto& right : kOperands) {
      SCOPED_TRACE(std::string(left.name) + " & " + right.name);
      VARIANT a = left.make(), b = right.make(), expected, got;
      VariantInit(&expected);
      VariantInit(&got);
      HRESULT want = VarCat(&a, &b, &expected);
      EXPECT_EQ(VarCatReserve(&a, &b, &got, 16), want);
      EXPECT_EQ(show(got), show(expected));
      VariantClear(&a);
      VariantClear(&b);
      VariantClear(&expected);
      VariantClear(&got);
    }
}

// The room a join is made with takes that many characters in place; texts
// grown past it, or grown by appends alone, keep every character (the
// sanitizer build checks that no append writes past its block).
TEST(VarCatReserve, AppendsKeepTheTextWithAndBeyondTheRoom) {
  struct Row {
    const char* name;
    unsigned room;
  };
  const Row rows[] = {{"no room", 0}, {"one character", 1}, {"a few", 7}, {"a line", 100}, {"a page", 4000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VARIANT left = text(L"<td>"), right = of(VT_I8, 12), joined;
    VariantInit(&joined);
    ASSERT_EQ(VarCatReserve(&left, &right, &joined, row.room), S_OK);
    std::wstring expected = L"<td>12";
    // Pieces of every length up to the room stay in the block.
    BSTR block = joined.bstrVal;
    unsigned added = 0;
    for (unsigned n = 1; added + n <= row.room; ++n) {
      VARIANT piece = text(std::wstring(n, static_cast<wchar_t>(L'a' + n % 26)).c_str());
      ASSERT_EQ(VarCatAppend(&joined, &piece), S_OK);
      expected.append(piece.bstrVal, n);
      added += n;
      VariantClear(&piece);
    }
    EXPECT_EQ(joined.bstrVal, block);
    // Then well past it, through moves.
    for (unsigned n = 1; n < 300; n += 7) {
      VARIANT piece = text(std::wstring(n, L'z').c_str());
      ASSERT_EQ(VarCatAppend(&joined, &piece), S_OK);
      expected.append(n, L'z');
      VariantClear(&piece);
    }
    ASSERT_EQ(SysStringLen(joined.bstrVal), expected.size());
    EXPECT_EQ(std::wstring(joined.bstrVal, expected.size()), expected);
    EXPECT_EQ(joined.bstrVal[expected.size()], L'\0');
    VariantClear(&left);
    VariantClear(&right);
    VariantClear(&joined);
  }
}

// A text made with room takes appends up to that room in place; a second
// owner of it keeps its characters while the appending owner moves on.
TEST(SysAllocStringLenRoom, CopiesTheTextAndAppendsInPlaceUpToTheRoom) {
  for (unsigned count : {0u, 1u, 55u}) {
    for (unsigned room : {0u, 4u, 8u, 100u}) {
      SCOPED_TRACE("count " + std::to_string(count) + ", room " + std::to_string(room));
      std::wstring expected;
      for (unsigned i = 0; i < count; ++i) expected += static_cast<wchar_t>(L'a' + i % 26);
      VARIANT made;
      made.vt = VT_BSTR;
      made.bstrVal = SysAllocStringLenRoom(expected.c_str(), count, room);
      ASSERT_NE(made.bstrVal, nullptr);
      ASSERT_EQ(SysStringLen(made.bstrVal), count);
      EXPECT_EQ(std::wstring(made.bstrVal, count), expected);
      EXPECT_EQ(made.bstrVal[count], L'\0');
      const BSTR block = made.bstrVal;
      VARIANT piece = text(L"<br>");
      for (unsigned added = 4; added <= room; added += 4) {
        ASSERT_EQ(VarCatAppend(&made, &piece), S_OK);
        expected += L"<br>";
      }
      EXPECT_EQ(made.bstrVal, block);
      const std::wstring held_text = expected;
      BSTR held = SysHoldString(made.bstrVal);
      ASSERT_EQ(VarCatAppend(&made, &piece), S_OK);
      expected += L"<br>";
      EXPECT_EQ(std::wstring(held, SysStringLen(held)), held_text);
      EXPECT_EQ(std::wstring(made.bstrVal, SysStringLen(made.bstrVal)), expected);
      SysFreeString(held);
      VariantClear(&piece);
      VariantClear(&made);
    }
  }
}

// Texts of every short length are copied by size class (a character, a
// few, up to eight, more): each character must land in its own place, so the
// pieces are all different characters and every length pair is tried, as a
// fresh string, a join and an append in place.
TEST(VarCatAppend, ShortTextsKeepEveryCharacterInPlace) {
  auto piece = [](unsigned n, wchar_t first) {
    std::wstring s;
    for (unsigned i = 0; i < n; ++i) s += static_cast<wchar_t>(first + i);
    return s;
  };
  auto read = [](BSTR s) { return std::wstring(s, SysStringLen(s)); };
  for (unsigned n = 0; n <= 40; ++n) {
    const std::wstring a = piece(n, L'A');
    BSTR fresh = SysAllocStringLen(a.c_str(), n);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(read(fresh), a) << "a fresh string of " << n;
    EXPECT_EQ(fresh[n], L'\0') << "a fresh string of " << n;
    SysFreeString(fresh);
    for (unsigned m = 0; m <= 40; ++m) {
      SCOPED_TRACE("texts of " + std::to_string(n) + " and " + std::to_string(m) + " characters");
      const std::wstring b = piece(m, L'a'), c = piece(m, L'0');
      VARIANT left = text(a.c_str()), right = text(b.c_str()), tail = text(c.c_str()), joined;
      VariantInit(&joined);
      ASSERT_EQ(VarCatReserve(&left, &right, &joined, 64), S_OK);
      EXPECT_EQ(read(joined.bstrVal), a + b);
      BSTR block = joined.bstrVal;
      ASSERT_EQ(VarCatAppend(&joined, &tail), S_OK);
      EXPECT_EQ(joined.bstrVal, block);  // within the room: no move
      EXPECT_EQ(read(joined.bstrVal), a + b + c);
      EXPECT_EQ(joined.bstrVal[n + 2 * m], L'\0');
      VariantClear(&left);
      VariantClear(&right);
      VariantClear(&tail);
      VariantClear(&joined);
    }
  }
}

// VarCatAppendList gives what VarCatAppend of each value in turn gives,
// for every target and value type (those it takes at once and those it
// hands to VarCatAppend), mixed with a text and a number.
TEST(VarCatAppendList, SameAsAppendingEachInTurn) {
  for (const auto& left : kOperands)
    for (const auto& right : kOperands) {
      SCOPED_TRACE(std::string(left.name) + " & [" + right.name + ", text, " + right.name + ", i8]");
      VARIANT expected = left.make(), got = left.make(), value = right.make(), word = text(L"<td>"),
              number = of(VT_I8, 1234567);
      VARIANT* values[] = {&value, &word, &value, &number};
      HRESULT want = S_OK;
      for (VARIANT* v : values)
        if (FAILED(want = VarCatAppend(&expected, v))) break;
      EXPECT_EQ(VarCatAppendList(&got, values, 4), want);
      if (SUCCEEDED(want)) {
        EXPECT_EQ(show(got), show(expected));
        if (got.vt == VT_BSTR && got.bstrVal) {
          EXPECT_EQ(got.bstrVal[SysStringLen(got.bstrVal)], L'\0');
        }
      }
      for (VARIANT* v : {&expected, &got, &value, &word, &number}) VariantClear(v);
    }
}

// A value that holds the target's own text (another owner of it) is read
// as it was before the append, wherever the block moves.
TEST(VarCatAppendList, OwnTextHeldByAnotherValue) {
  struct Row {
    const char* name;
    bool held;  // the value is a second owner; else a reference to the target
  };
  for (const Row& row : {Row{"held by a second owner", true}, Row{"through a reference", false}}) {
    SCOPED_TRACE(row.name);
    VARIANT target = text(L"ab"), other;
    VariantInit(&other);
    if (row.held) {
      other.vt = VT_BSTR;
      other.bstrVal = SysHoldString(target.bstrVal);
    } else {
      other.vt = VT_BYREF | VT_VARIANT;
      other.pvarVal = &target;
    }
    VARIANT dash = text(L"-");
    VARIANT* values[] = {&dash, &other, &dash, &other};
    std::wstring expected = L"ab";
    for (int round = 0; round < 6; ++round) {
      const std::wstring before = expected;
      expected += L"-" + before + L"-" + before;
      ASSERT_EQ(VarCatAppendList(&target, values, 4), S_OK);
      ASSERT_EQ(std::wstring(target.bstrVal, SysStringLen(target.bstrVal)), expected) << "round " << round;
      if (row.held) {
        // The second owner takes the new text, as an assignment would.
        VariantClear(&other);
        other.vt = VT_BSTR;
        other.bstrVal = SysHoldString(target.bstrVal);
      }
    }
    if (row.held) {
      EXPECT_EQ(std::wstring(other.bstrVal, SysStringLen(other.bstrVal)), expected);
      VariantClear(&other);
    }
    VariantClear(&target);
    VariantClear(&dash);
  }
}

// SysAppendRepeated gives what as many VarCatAppend calls of the piece
// give, for pieces of one and of several characters (embedded NULs kept),
// across block moves; a held text keeps its characters, a byte string is
// left to VarCatAppend, and a text that would not fit is left unchanged.
TEST(SysAppendRepeated, SameAsAppendingOneByOne) {
  struct Row {
    const char* name;
    const wchar_t* start;  // null: a null text
    std::wstring piece;
    uint64_t times;
  };
  const Row rows[] = {
      {"one character many times", L"", L"x", 10000},
      {"several characters over block moves", L"head:", L"<td>", 3001},
      {"a piece with NULs", L"a", std::wstring(L"b\0c", 3), 7},
      {"onto a null text", nullptr, L"yz", 5},
      {"once", L"ab", L"cd", 1},
      {"no times", L"ab", L"cd", 0},
      {"an empty piece", L"ab", L"", 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VARIANT expected = text(L""), piece;
    VariantInit(&piece);
    piece.vt = VT_BSTR;
    piece.bstrVal = SysAllocStringLen(row.piece.data(), static_cast<unsigned>(row.piece.size()));
    SysFreeString(expected.bstrVal);
    expected.bstrVal = row.start ? SysAllocString(row.start) : nullptr;
    for (uint64_t k = 0; k < row.times; ++k) ASSERT_EQ(VarCatAppend(&expected, &piece), S_OK);
    BSTR got = row.start ? SysAllocString(row.start) : nullptr;
    ASSERT_EQ(SysAppendRepeated(&got, row.piece.data(), static_cast<unsigned>(row.piece.size()), row.times), S_OK);
    expect_same_text(got, expected.bstrVal);
    SysFreeString(got);
    VariantClear(&expected);
    VariantClear(&piece);
  }
}

TEST(SysAppendRepeated, HeldByteAndOversizedTextsStayAsTheyWere) {
  expect_held_byte_and_oversized_stay([](BSTR* s) { return SysAppendRepeated(s, L"+", 1, 3); }, L"held+++",
                                      [](BSTR* s) { return SysAppendRepeated(s, L"x", 1, 2); },
                                      [](BSTR* s) { return SysAppendRepeated(s, L"xyz", 3, uint64_t(1) << 62); });
}

// SysAppendRuns gives what VarCatAppend of each run as a text gives, with
// one growth: runs of several lengths (NULs kept), onto a null text, across
// block moves, and runs read from the target's own characters, which move
// with its block.
TEST(SysAppendRuns, SameAsAppendingEachRun) {
  struct Row {
    const char* name;
    const wchar_t* start;  // null: a null text
    std::vector<std::wstring> runs;
    bool ownRun;  // one more run: the target's own text as it was
  };
  const Row rows[] = {
      {"a list item", L"<ul>", {L"<li>", L"Item &lt;1&gt;", L": ", L"1.25", L"</li>", L"\n"}, false},
      {"runs with NULs and empty runs", L"a", {std::wstring(L"b\0c", 3), L"", L"d"}, false},
      {"onto a null text", nullptr, {L"yz", L"!"}, false},
      {"a block move", L"head:", {std::wstring(3000, L'x'), std::wstring(5000, L'y')}, false},
      {"its own text across a move", L"own", {std::wstring(4000, L'z'), L"|"}, true},
      {"no runs", L"ab", {}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VARIANT expected = text(L"");
    SysFreeString(expected.bstrVal);
    expected.bstrVal = row.start ? SysAllocString(row.start) : nullptr;
    const std::wstring own = row.start ? row.start : L"";
    std::vector<std::wstring> all = row.runs;
    if (row.ownRun) all.push_back(own);
    for (const std::wstring& run : all) {
      VARIANT piece = text(L"");
      SysFreeString(piece.bstrVal);
      piece.bstrVal = SysAllocStringLen(run.data(), static_cast<unsigned>(run.size()));
      ASSERT_EQ(VarCatAppend(&expected, &piece), S_OK);
      VariantClear(&piece);
    }
    BSTR got = row.start ? SysAllocString(row.start) : nullptr;
    std::vector<const wchar_t*> runs;
    std::vector<unsigned int> lengths;
    for (const std::wstring& run : row.runs) {
      runs.push_back(run.data());
      lengths.push_back(static_cast<unsigned>(run.size()));
    }
    if (row.ownRun) {
      runs.push_back(got);
      lengths.push_back(SysStringLen(got));
    }
    ASSERT_EQ(SysAppendRuns(&got, runs.data(), lengths.data(), static_cast<unsigned>(runs.size())), S_OK);
    expect_same_text(got, expected.bstrVal);
    SysFreeString(got);
    VariantClear(&expected);
  }
}

TEST(SysAppendRuns, HeldByteAndOversizedTextsStayAsTheyWere) {
  const wchar_t* plus[] = {L"+", L"-"};
  const unsigned int ones[] = {1, 1};
  const unsigned int huge[] = {0xFFFFFFF0u, 0x20u};
  const auto append = [&](BSTR* s) { return SysAppendRuns(s, plus, ones, 2); };
  expect_held_byte_and_oversized_stay(append, L"held+-", append,
                                      [&](BSTR* s) { return SysAppendRuns(s, plus, huge, 2); });
}

TEST(VarCatAppend, NullArguments) {
  VARIANT a = text(L"x");
  EXPECT_EQ(VarCatAppend(nullptr, &a), E_INVALIDARG);
  EXPECT_EQ(VarCatAppend(&a, nullptr), E_INVALIDARG);
  VariantClear(&a);
}

// SysJoinStrings: the texts of a chain joined at once give what VarCat gives
// joining them one at a time; the ones marked are freed (the leak checker
// sees each go once), a held one only by its one owner.
struct JoinCase {
  const char* name;
  std::vector<const wchar_t*> texts;  // null: a null text
  uint32_t release;
  int held = -1;  // a text the test also holds as a second owner
};

// More texts than the join keeps lengths for: 40 of sizes 0 to 3.
std::vector<const wchar_t*> forty_texts() {
  static const wchar_t* const kSizes[] = {L"", L"a", L"bc", L"def"};
  std::vector<const wchar_t*> texts;
  for (int i = 0; i < 40; ++i) texts.push_back(kSizes[(i * 7) % 4]);
  return texts;
}

class JoinedTexts : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinedTexts, GiveWhatJoiningOneByOneGives) {
  const JoinCase& c = GetParam();
  std::vector<BSTR> texts;
  for (const wchar_t* t : c.texts) texts.push_back(t ? SysAllocString(t) : nullptr);
  BSTR held = c.held >= 0 ? SysHoldString(texts[c.held]) : nullptr;
  VARIANT expected;
  VariantInit(&expected);
  expected.vt = VT_BSTR;
  expected.bstrVal = SysAllocString(L"");
  for (BSTR t : texts) {
    VARIANT piece, joined;
    VariantInit(&piece);
    VariantInit(&joined);
    piece.vt = VT_BSTR;
    piece.bstrVal = t;
    ASSERT_EQ(VarCat(&expected, &piece, &joined), S_OK);
    VariantClear(&expected);
    expected = joined;
  }
  BSTR got = SysJoinStrings(texts.data(), static_cast<unsigned int>(texts.size()), c.release);
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(SysStringLen(got), SysStringLen(expected.bstrVal));
  EXPECT_EQ(std::memcmp(got, expected.bstrVal, (SysStringLen(got) + 1) * sizeof(wchar_t)), 0)
      << "the characters and the terminator";
  for (std::size_t i = 0; i < texts.size(); ++i)
    if (i >= 32 || !(c.release >> i & 1)) SysFreeString(texts[i]);
  if (held) {
    EXPECT_EQ(std::wstring(held), c.texts[c.held]) << "the other owner's text";
    SysFreeString(held);
  }
  SysFreeString(got);
  VariantClear(&expected);
}

INSTANTIATE_TEST_SUITE_P(Table, JoinedTexts,
                         testing::Values(JoinCase{"none", {}, 0}, JoinCase{"one", {L"abc"}, 1},
                                         JoinCase{"literals_and_made",
                                                  {L"<li>", L"Item &lt;1&gt;", L": ", L"1.25", L"</li>", L"\n"},
                                                  0b1010},
                                         JoinCase{"empty_and_null", {L"", nullptr, L"x", L"", nullptr}, 0b1101},
                                         JoinCase{"each_copy_size",
                                                  {L"a", L"bc", L"def", L"ghijk", L"lmnopqrs", L"tuvwxyz0123",
                                                   L"456789ABCDEFGHIJ", L"KLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv"},
                                                  0xFF},
                                         JoinCase{"more_than_lengths_kept", forty_texts(), 0x80000001u},
                                         JoinCase{"held_text_released", {L"x", L"shared", L"y"}, 0b010, 1},
                                         JoinCase{"held_text_kept", {L"x", L"shared", L"y"}, 0b101, 1}),
                         row_name);

}  // namespace
