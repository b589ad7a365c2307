#include "text/code_pages.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "text/text_helpers.h"

namespace ombrisa {
namespace {

struct CodePageRow {
  uint32_t number;
  const char* charset;     // the label a response names
  const char* iconv_name;  // glibc's name of the same table
};

// Windows' tables: CP932 and CP949 keep "\" and "~" as ASCII where
// SHIFT_JIS and EUC-KR would not, and CP936 has the euro sign at 0x80.
// In the order of their numbers, for row_of's search.
constexpr CodePageRow kCodePages[] = {
    {874, "windows-874", "CP874"},
    {932, "Shift_JIS", "CP932"},
    {936, "GBK", "CP936"},
    {949, "ks_c_5601-1987", "CP949"},
    {950, "Big5", "CP950"},
    {1250, "windows-1250", "CP1250"},
    {1251, "windows-1251", "CP1251"},
    {1252, "windows-1252", "CP1252"},
    {1253, "windows-1253", "CP1253"},
    {1254, "windows-1254", "CP1254"},
    {1255, "windows-1255", "CP1255"},
    {1256, "windows-1256", "CP1256"},
    {1257, "windows-1257", "CP1257"},
    {1258, "windows-1258", "CP1258"},
    {20127, "us-ascii", "ANSI_X3.4-1968"},
    {28591, "iso-8859-1", "ISO-8859-1"},
    {28592, "iso-8859-2", "ISO-8859-2"},
    {28593, "iso-8859-3", "ISO-8859-3"},
    {28594, "iso-8859-4", "ISO-8859-4"},
    {28595, "iso-8859-5", "ISO-8859-5"},
    {28596, "iso-8859-6", "ISO-8859-6"},
    {28597, "iso-8859-7", "ISO-8859-7"},
    {28598, "iso-8859-8", "ISO-8859-8"},
    {28599, "iso-8859-9", "ISO-8859-9"},
    {28603, "iso-8859-13", "ISO-8859-13"},
    {28605, "iso-8859-15", "ISO-8859-15"},
    {65001, "utf-8", "UTF-8"},
};
constexpr size_t kCodePageCount = sizeof(kCodePages) / sizeof(kCodePages[0]);

constexpr uint32_t kWindows1252 = 1252;
constexpr char kUnmappable = '?';
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

constexpr bool rows_in_order() {
  for (size_t i = 1; i < kCodePageCount; ++i)
    if (kCodePages[i - 1].number >= kCodePages[i].number) return false;
  return true;
}
static_assert(rows_in_order() && kCodePages[kCodePageCount - 1].number == kCodePageUtf8,
              "kCodePages must stay in the order of their numbers");

// The index of the code page's row, or kCodePageCount. Asked on every page
// run, mostly for UTF-8 or 0 ("none chosen"), answered before any search.
size_t row_of(uint32_t code_page) {
  if (code_page == kCodePageUtf8) return kCodePageCount - 1;
  if (code_page < kCodePages[0].number) return kCodePageCount;
  const CodePageRow* end = kCodePages + kCodePageCount;
  const CodePageRow* row = std::lower_bound(kCodePages, end, code_page,
                                            [](const CodePageRow& r, uint32_t n) { return r.number < n; });
  return row != end && row->number == code_page ? static_cast<size_t>(row - kCodePages) : kCodePageCount;
}

// The five Windows-1252 bytes glibc's table leaves out; Windows reads each as
// the control character of the same value.
bool windows_1252_gap(uint32_t value) {
  return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

enum class Direction { kToUtf8, kFromUtf8 };

// The descriptors of one thread, opened on first use and kept: opening one
// loads and sets up the table, far more work than a page's conversions. A
// descriptor holds conversion state, so threads never share one.
class ThreadConverters {
public:
  ThreadConverters() = default;
  ~ThreadConverters() {
    for (Slot& slot : to_utf8_) slot.close();
    for (Slot& slot : from_utf8_) slot.close();
  }
  ThreadConverters(const ThreadConverters&) = delete;
  ThreadConverters& operator=(const ThreadConverters&) = delete;

  // Reset to its initial state; kNoDescriptor when the C library cannot
  // convert the code page.
  iconv_t get(size_t row, Direction direction) {
    Slot& slot = direction == Direction::kToUtf8 ? to_utf8_[row] : from_utf8_[row];
    if (!slot.tried) {
      slot.tried = true;
      const char* name = kCodePages[row].iconv_name;
      slot.descriptor = direction == Direction::kToUtf8 ? iconv_open("UTF-8", name) : iconv_open(name, "UTF-8");
    }
    if (slot.descriptor != kNoDescriptor) iconv(slot.descriptor, nullptr, nullptr, nullptr, nullptr);
    return slot.descriptor;
  }

private:
  struct Slot {
    iconv_t descriptor = kNoDescriptor;
    bool tried = false;
    void close() {
      if (descriptor != kNoDescriptor) iconv_close(descriptor);
      descriptor = kNoDescriptor;
    }
  };
  Slot to_utf8_[kCodePageCount];
  Slot from_utf8_[kCodePageCount];
};

ThreadConverters& converters() {
  thread_local ThreadConverters kept;
  return kept;
}

// The bytes below 0x80 at the front of `text`.
size_t ascii_prefix(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && static_cast<unsigned char>(text[n]) < 0x80) ++n;
  return n;
}

// Runs iconv over `in`, appending what it writes to `out`, until the input is
// used up or a byte sequence stops it: the errno of that stop (EILSEQ or
// EINVAL), or 0 when all was converted. `in` then points at the stop.
int convert_run(iconv_t descriptor, const char*& in, size_t& left, std::string& out) {
  char buffer[1024];
  while (left > 0) {
    char* to = buffer;
    size_t room = sizeof buffer;
    char* from = const_cast<char*>(in);  // iconv's signature; it reads only
    const size_t done = iconv(descriptor, &from, &left, &to, &room);
    in = from;
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (done != static_cast<size_t>(-1)) continue;
    if (errno != E2BIG) return errno;
  }
  return 0;
}

// Writes what a converter holds back at the end (CP1255 and CP1258 keep a
// letter until they know no combining mark follows).
void flush(iconv_t descriptor, std::string& out) {
  char buffer[64];
  char* to = buffer;
  size_t room = sizeof buffer;
  iconv(descriptor, nullptr, nullptr, &to, &room);
  out.append(buffer, static_cast<size_t>(to - buffer));
}

bool utf8_as_utf8(std::string_view bytes, std::string& out, BadBytes bad, size_t* bad_at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  const size_t base = out.size();
  const auto* clean = p;  // the start of the valid bytes not yet appended
  while (p < end) {
    uint32_t cp = 0;
    bool ok = false;
    const size_t used = decode_utf8(p, end, cp, ok);
    if (!ok) {
      if (bad == BadBytes::kFail) {
        out.resize(base);
        if (bad_at) *bad_at = static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(bytes.data()));
        return false;
      }
      out.append(reinterpret_cast<const char*>(clean), static_cast<size_t>(p - clean));
      out.append(kReplacementUtf8);
      clean = p + used;
    }
    p += used;
  }
  out.append(reinterpret_cast<const char*>(clean), static_cast<size_t>(end - clean));
  return true;
}

// Appends the UTF-8 form of the character `value` below U+0800.
void append_small_utf8(std::string& out, uint32_t value) {
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
    return;
  }
  out.push_back(static_cast<char>(0xC0 | (value >> 6)));
  out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
}

}  // namespace

const char* code_page_charset(uint32_t code_page) {
  const size_t row = row_of(code_page);
  return row < kCodePageCount ? kCodePages[row].charset : nullptr;
}

bool code_page_usable(uint32_t code_page) {
  const size_t row = row_of(code_page);
  if (row == kCodePageCount) return false;
  if (code_page == kCodePageUtf8) return true;
  return converters().get(row, Direction::kToUtf8) != kNoDescriptor &&
         converters().get(row, Direction::kFromUtf8) != kNoDescriptor;
}

bool append_code_page_as_utf8(uint32_t code_page, std::string_view bytes, std::string& out, BadBytes bad,
                              size_t* bad_at) {
  const size_t row = row_of(code_page);
  if (row == kCodePageCount) return false;
  if (code_page == kCodePageUtf8) return utf8_as_utf8(bytes, out, bad, bad_at);
  // ASCII before the first other byte is its own UTF-8; after it, a
  // double-byte code page's second bytes may be ASCII, so iconv reads on.
  const size_t plain = ascii_prefix(bytes);
  if (plain == bytes.size()) {
    out.append(bytes);
    return true;
  }
  const size_t base = out.size();
  out.append(bytes.data(), plain);
  const iconv_t descriptor = converters().get(row, Direction::kToUtf8);
  const char* in = bytes.data() + plain;
  size_t left = bytes.size() - plain;
  while (left > 0) {
    const int stop = descriptor == kNoDescriptor ? EILSEQ : convert_run(descriptor, in, left, out);
    if (stop == 0) break;
    const auto byte = static_cast<unsigned char>(*in);
    if (descriptor == kNoDescriptor && byte < 0x80) {
      out.push_back(static_cast<char>(byte));  // no table: ASCII still reads
    } else if (stop == EILSEQ && code_page == kWindows1252 && windows_1252_gap(byte)) {
      append_small_utf8(out, byte);
    } else if (bad == BadBytes::kFail) {
      out.resize(base);
      if (bad_at) *bad_at = static_cast<size_t>(in - bytes.data());
      return false;
    } else {
      out.append(kReplacementUtf8);
      // A sequence cut off at the end is one bad character.
      if (stop == EINVAL) break;
    }
    ++in;
    --left;
  }
  if (descriptor != kNoDescriptor) flush(descriptor, out);
  return true;
}

namespace {

// What the encoder does with a character the code page cannot hold.
enum class Unmappable {
  kQuestionMark,  // written as one "?"
  kFail,          // the conversion fails
};

bool encode_utf8(uint32_t code_page, std::string_view utf8, std::string& out, Unmappable unmappable) {
  const size_t row = row_of(code_page);
  if (code_page == kCodePageUtf8 || row == kCodePageCount) {
    out.append(utf8);
    return true;
  }
  const size_t base = out.size();
  const iconv_t descriptor = converters().get(row, Direction::kFromUtf8);
  const char* in = utf8.data();
  size_t left = utf8.size();
  while (left > 0) {
    // ASCII is the same byte in every accepted code page.
    const size_t plain = ascii_prefix(std::string_view(in, left));
    out.append(in, plain);
    in += plain;
    left -= plain;
    if (left == 0) break;
    const int stop = descriptor == kNoDescriptor ? EILSEQ : convert_run(descriptor, in, left, out);
    if (stop == 0) break;
    // The character iconv stopped at: one "?" for it, or for its ill-formed
    // bytes.
    uint32_t value = 0;
    bool ok = false;
    const auto* at = reinterpret_cast<const unsigned char*>(in);
    const size_t used = decode_utf8(at, at + left, value, ok);
    if (ok && code_page == kWindows1252 && windows_1252_gap(value)) {
      out.push_back(static_cast<char>(value));
    } else if (unmappable == Unmappable::kFail) {
      out.resize(base);
      return false;
    } else {
      out.push_back(kUnmappable);
    }
    in += used;
    left -= used;
  }
  if (descriptor != kNoDescriptor) flush(descriptor, out);
  return true;
}

}  // namespace

void append_utf8_in_other_code_page(uint32_t code_page, std::string_view utf8, std::string& out) {
  encode_utf8(code_page, utf8, out, Unmappable::kQuestionMark);
}

void utf8_text_in_code_page(uint32_t code_page, std::string& text) {
  if (code_page == kCodePageUtf8) return;
  std::string written;
  append_utf8_in_other_code_page(code_page, text, written);
  text = std::move(written);
}

bool append_utf8_in_code_page_exactly(uint32_t code_page, std::string_view utf8, std::string& out) {
  return encode_utf8(code_page, utf8, out, Unmappable::kFail);
}

void append_wide_in_code_page(uint32_t code_page, const wchar_t* data, size_t length, std::string& out) {
  if (!data) return;
  if (code_page == kCodePageUtf8 || !code_page_accepted(code_page)) {
    append_wide_as_utf8_lossy(out, data, length);
    return;
  }
  // The UTF-8 form a slice at a time, in storage the thread keeps for it
  // (a slice's, never a whole page's); a surrogate pair stays in one slice.
  constexpr size_t kSlice = 2048;
  thread_local std::string utf8;
  for (size_t at = 0; at < length;) {
    size_t end = length - at > kSlice ? at + kSlice : length;
    const auto last = static_cast<uint32_t>(data[end - 1]);
    if (end < length && last >= 0xD800 && last <= 0xDBFF) --end;
    utf8.clear();
    append_wide_as_utf8_lossy(utf8, data + at, end - at);
    append_utf8_in_code_page(code_page, utf8, out);
    at = end;
  }
}

}  // namespace ombrisa
