/*
 * Implements the stream component: an in-memory byte buffer with a cursor, read and written as raw
 * bytes or as text in one of three character sets, and loaded from or saved to a file. Script
 * calls arrive through Invoke, which runs InvokeMember under com_guard. InvokeMember converts the
 * arguments and forwards to the typed get_/put_ and method members. Most buffer operations fail
 * with E_FAIL until Open; Close frees the bytes and marks the stream closed again. Every write
 * goes through Put, which overwrites at the cursor and extends past the end; text is first encoded
 * into scratch_.
 */
#include "components/dictstream/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kel/com_guard.h"

namespace dictstream {

namespace {

// Dispatch ids handed out by GetIDsOfNames and switched on in InvokeMember. A new member needs an
// entry here, one in kMembers and a case there.
enum : DISPID {
  kSize = 1,
  kPosition = 2,
  kType = 3,
  kCharset = 4,
  kRead = 5,
  kReadText = 6,
  kWriteText = 7,
  kSaveToFile = 8,
  kWrite = 9,
  kOpen = 10,
  kClose = 11,
  // What classic pages call besides, on the stream they create as ADODB.Stream.
  kLoadFromFile = 12,
  kEOS = 13,
  kSetEOS = 14,
  kState = 15,
  kLineSeparator = 16,
  kMode = 17,
  kFlush = 18,
};

// lookup_member searches this table without regard to ASCII case, so a script may write size or
// SIZE.
const MemberName kMembers[] = {
    {L"Size", kSize},   {L"Position", kPosition}, {L"Type", kType},           {L"Charset", kCharset},
    {L"Read", kRead},   {L"ReadText", kReadText}, {L"WriteText", kWriteText}, {L"SaveToFile", kSaveToFile},
    {L"Write", kWrite}, {L"Open", kOpen},         {L"Close", kClose},         {L"LoadFromFile", kLoadFromFile},
    {L"EOS", kEOS},     {L"SetEOS", kSetEOS},     {L"State", kState},         {L"LineSeparator", kLineSeparator},
    {L"Mode", kMode},   {L"Flush", kFlush}};

// Scripts read a property either as a method call or as a property get, so either flag counts as a
// get.
constexpr WORD kGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
constexpr int kBinary = 1, kText = 2;
// save_to_file accepts only these two values; 2 passes kSaveReplace to SaveFileWhole.
constexpr int kSaveCreateNotExist = 1, kSaveCreateOverwrite = 2;
// The WriteText option that appends the line separator after the text.
constexpr int kWriteLine = 1;

// Reads a whole regular file; a folder, a FIFO or a device fails without
// blocking.
bool read_regular_file(const char* path, StreamBytes& out) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO that has no writer. It is cleared
  // below once the file is known to be regular.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    int flags = fcntl(fd, F_GETFL);
    // Blocking mode is restored, so the read loop never has to handle EAGAIN.
    ok = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
  }
  if (ok) {
    // The size from fstat decides how much is read. A file that shrinks meanwhile makes read
    // return 0 early, which fails; bytes added after the fstat are not read.
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < out.size()) {
      ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      // An interrupted read is retried rather than treated as a failure.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ok = false;
      else
        done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

// The bytes of a one-dimensional byte array, given directly or by reference.
bool byte_array(const VARIANT* v, const uint8_t*& data, size_t& size) {
  v = followed(v);
  if (!v) return false;
  SAFEARRAY* array = nullptr;
  if (v->vt == (VT_ARRAY | VT_UI1))
    array = v->parray;
  else if (v->vt == (VT_BYREF | VT_ARRAY | VT_UI1) && v->pparray)
    array = *v->pparray;
  else
    return false;
  // A null array reads as zero bytes, not as a mismatch.
  if (!array) return data = nullptr, size = 0, true;
  // Only a flat array of single bytes is accepted; a two-dimensional array or one with wider
  // elements is rejected.
  if (array->cDims != 1 || array->cbElements != 1) return false;
  data = static_cast<const uint8_t*>(array->pvData);
  size = array->rgsabound[0].cElements;
  // A non-empty array with no data pointer is refused.
  return data || size == 0;
}

HRESULT integer_argument(const VARIANT* v, LONGLONG& out) {
  if (!v) return DISP_E_TYPEMISMATCH;
  VARIANT n;
  VariantInit(&n);
  // VariantChangeType applies the usual variant coercion, so a numeric string or a double
  // converts. Whatever it refuses becomes DISP_E_TYPEMISMATCH.
  HRESULT hr = VariantChangeType(&n, v, 0, VT_I8);
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  out = n.llVal;
  return S_OK;
}

HRESULT text_argument(const VARIANT* v, _bstr_t& out) {
  if (!v) return DISP_E_TYPEMISMATCH;
  VARIANT s;
  VariantInit(&s);
  HRESULT hr = VariantChangeType(&s, v, 0, VT_BSTR);
  if (FAILED(hr)) {
    VariantClear(&s);
    return DISP_E_TYPEMISMATCH;
  }
  out = _bstr_t::attach(s.bstrVal);
  return S_OK;
}

}  // namespace

void StreamObject::Put(const uint8_t* data, size_t size) {
  // At the end, the bytes are appended. Inside, the part that fits before the end overwrites and
  // the rest extends. Example: with 10 bytes, position 8 and 5 bytes written, 2 bytes overwrite
  // bytes 8–9, 3 are appended, and the position becomes 13.
  if (position_ == bytes_.size()) {
    bytes_.insert(bytes_.end(), data, data + size);
  } else {
    size_t overlap = std::min(size, bytes_.size() - position_);
    std::memcpy(bytes_.data() + position_, data, overlap);
    bytes_.insert(bytes_.end(), data + overlap, data + size);
  }
  position_ += size;
}

HRESULT StreamObject::get_Size(LONGLONG* size) {
  if (!size) return E_POINTER;
  if (!open_) return E_FAIL;
  *size = static_cast<LONGLONG>(bytes_.size());
  return S_OK;
}

HRESULT StreamObject::get_EOS(VARIANT_BOOL* eos) {
  if (!eos) return E_POINTER;
  if (!open_) return E_FAIL;
  *eos = position_ >= bytes_.size() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT StreamObject::get_Position(LONGLONG* position) {
  if (!position) return E_POINTER;
  if (!open_) return E_FAIL;
  *position = static_cast<LONGLONG>(position_);
  return S_OK;
}

HRESULT StreamObject::put_Position(LONGLONG position) {
  if (!open_) return E_FAIL;
  // The position may equal the size (the end of the stream) but may not exceed it. Put and Read
  // depend on this when they compute bytes_.size() - position_.
  if (position < 0 || static_cast<uint64_t>(position) > bytes_.size()) return E_INVALIDARG;
  position_ = static_cast<size_t>(position);
  return S_OK;
}

HRESULT StreamObject::get_Type(int* type) {
  if (!type) return E_POINTER;
  *type = type_;
  return S_OK;
}

HRESULT StreamObject::put_Type(int type) {
  // Changing the type leaves the bytes and the position as they are.
  if (type != kBinary && type != kText) return E_INVALIDARG;
  type_ = type;
  return S_OK;
}

HRESULT StreamObject::get_LineSeparator(int* separator) {
  if (!separator) return E_POINTER;
  *separator = line_separator_;
  return S_OK;
}

HRESULT StreamObject::put_LineSeparator(int separator) {
  // Only the three separators that WriteText knows how to write are accepted.
  if (separator != -1 && separator != 10 && separator != 13) return E_INVALIDARG;
  line_separator_ = separator;
  return S_OK;
}

HRESULT StreamObject::get_State(int* state) {
  if (!state) return E_POINTER;
  *state = open_ ? 1 : 0;
  return S_OK;
}

HRESULT StreamObject::get_Mode(int* mode) {
  if (!mode) return E_POINTER;
  *mode = mode_;
  return S_OK;
}

HRESULT StreamObject::put_Mode(int mode) {
  // Any value is stored and reported back unchanged.
  mode_ = mode;
  return S_OK;
}

HRESULT StreamObject::get_Charset(BSTR* charset) {
  if (!charset) return E_POINTER;
  *charset = SysAllocString(charset_name(charset_));
  return *charset ? S_OK : E_OUTOFMEMORY;
}

HRESULT StreamObject::put_Charset(BSTR charset) {
  Charset parsed;
  // A null BSTR counts as an empty name, which parse_charset rejects.
  if (!parse_charset(charset ? charset : L"", SysStringLen(charset), parsed)) return E_INVALIDARG;
  charset_ = parsed;
  return S_OK;
}

HRESULT StreamObject::Read(LONG count, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  if (!open_) return E_FAIL;
  // -1 means all remaining bytes; any other negative count is an error.
  if (count < -1) return E_INVALIDARG;
  size_t left = bytes_.size() - position_;
  // Example: with 10 bytes, position 7 and Read(5), 3 bytes come back and the position moves to
  // 10.
  size_t n = count == -1 ? left : std::min(left, static_cast<size_t>(count));
  // An empty read still yields a zero-length array, not Empty.
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, n);
  if (!array) return E_OUTOFMEMORY;
  if (n) std::memcpy(array->pvData, bytes_.data() + position_, n);
  position_ += n;
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  return S_OK;
}

HRESULT StreamObject::Open(VARIANT source, int, int, BSTR, BSTR) {
  // Only an empty stream can be opened: there is no source to open from.
  const VARIANT* s = followed(&source);
  // Any real source is refused; only an omitted or empty one opens.
  if (!is_missing(s)) return E_INVALIDARG;
  // Opening a stream that is already open discards its bytes, just as a first Open does.
  return com_guard([&]() -> HRESULT {
    bytes_.clear();
    position_ = 0;
    open_ = true;
    return S_OK;
  });
}

HRESULT StreamObject::Close() {
  if (!open_) return E_FAIL;
  open_ = false;
  // Swapping with an empty vector also releases the capacity, which clear alone would keep.
  StreamBytes().swap(bytes_);
  position_ = 0;
  return S_OK;
}

HRESULT StreamObject::Write(VARIANT buffer) {
  if (!open_) return E_FAIL;
  const uint8_t* data = nullptr;
  size_t size = 0;
  // Anything other than a byte array, direct or by reference, is a type mismatch.
  if (!byte_array(&buffer, data, size)) return DISP_E_TYPEMISMATCH;
  return com_guard([&] {
    Put(data, size);
    return S_OK;
  });
}

HRESULT StreamObject::SetEOS() {
  if (!open_) return E_FAIL;
  // Cuts everything after the position. The position stays valid because it now equals the size.
  bytes_.resize(position_);
  return S_OK;
}

HRESULT StreamObject::SaveToFile(BSTR path, int options) { return save_to_file(path, options, nullptr); }

HRESULT StreamObject::save_to_file(BSTR path, int options, EXCEPINFO* excep) {
  if (!open_) return E_FAIL;
  if (options != kSaveCreateNotExist && options != kSaveCreateOverwrite) return E_INVALIDARG;
  // SysStringLen is 0 for a null path too, so both are refused.
  if (SysStringLen(path) == 0) return E_INVALIDARG;
  return com_guard([&]() -> HRESULT {
    _str_t file(path);
    const int error = SaveFileWhole(file.c_str(), bytes_.data(), bytes_.size(),
                                    options == kSaveCreateOverwrite ? kel::kSaveReplace : 0, 0666);
    // A nonzero error is described by FileSaveError through excep, which is null when the call
    // comes from SaveToFile.
    return error ? FileSaveError(excep, L"Stream", error, file.c_str()) : S_OK;
  });
}

HRESULT StreamObject::LoadFromFile(BSTR path) {
  if (!open_) return E_FAIL;
  if (SysStringLen(path) == 0) return E_INVALIDARG;
  return com_guard([&]() -> HRESULT {
    _str_t file(path);
    StreamBytes content;
    // The file is read into a separate buffer, so a failed read leaves the stream's bytes and
    // position unchanged.
    if (!read_regular_file(file.c_str(), content)) return E_FAIL;
    bytes_.swap(content);
    position_ = 0;
    return S_OK;
  });
}

HRESULT StreamObject::ReadText(LONG count, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (!open_) return E_FAIL;
  if (count < -1) return E_INVALIDARG;
  return com_guard([&]() -> HRESULT {
    // Reading starts at the position; the byte-order mark is skipped only when that position is 0.
    size_t start = position_;
    // A UTF-8 byte-order mark at the start is not text.
    if (start == 0 && charset_ == Charset::Utf8 && bytes_.size() >= 3 && bytes_[0] == 0xEF && bytes_[1] == 0xBB &&
        bytes_[2] == 0xBF)
      start = 3;
    std::wstring decoded;
    size_t used = 0;
    // decode_text fails on any invalid byte among the characters it reads, and then the position
    // does not move. A count of -1 decodes to the end.
    if (!decode_text(charset_, bytes_.data() + start, bytes_.size() - start, count, decoded, used)) return E_FAIL;
    BSTR out = SysAllocStringLen(decoded.data(), static_cast<unsigned>(decoded.size()));
    if (!out) return E_OUTOFMEMORY;
    *text = out;
    // Example: the UTF-8 bytes EF BB BF 41 42, at position 0 with a count of 1, give "A" and
    // position 4.
    position_ = start + used;
    return S_OK;
  });
}

HRESULT StreamObject::WriteText(BSTR text, int options) {
  if (!open_) return E_FAIL;
  if (options != 0 && options != kWriteLine) return E_INVALIDARG;
  return com_guard([&]() -> HRESULT {
    size_t length = SysStringLen(text);
    // One character of plain ASCII, the templators' commonest write, goes in directly.
    if (length == 1 && options == 0 && charset_ != Charset::Utf16Le && static_cast<uint32_t>(text[0]) < 0x80) {
      // This is taken only when the byte equals the encoded form: ASCII is one identical byte in
      // UTF-8 and Latin-1 but two bytes in UTF-16LE, which is excluded.
      uint8_t byte = static_cast<uint8_t>(text[0]);
      Put(&byte, 1);
      return S_OK;
    }
    // scratch_ is reused so its capacity carries over between calls. It must be cleared because
    // encode_text appends.
    scratch_.clear();
    encode_text(charset_, text, length, scratch_);
    if (options == kWriteLine) {
      // -1, like any value other than 10 or 13, gives CR LF.
      const wchar_t* separator = line_separator_ == 13 ? L"\r" : line_separator_ == 10 ? L"\n" : L"\r\n";
      encode_text(charset_, separator, wcslen(separator), scratch_);
    }
    // The separator is encoded in the stream's charset too, so in UTF-16LE CR LF takes four bytes.
    Put(scratch_.data(), scratch_.size());
    return S_OK;
  });
}

HRESULT StreamObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return lookup_member(kMembers, std::size(kMembers), names, count, ids);
}

HRESULT StreamObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* excep, UINT*) {
  // Only E_FAIL with an EXCEPINFO to fill is rewritten below; every other result passes through.
  HRESULT hr = com_guard([&] { return InvokeMember(id, flags, params, result, excep); });
  if (hr != E_FAIL || !excep) return hr;
  // What a page reads of the two failures it can mend: a stream used before
  // its Open or after its Close, and a file LoadFromFile cannot read.
  const bool closed = !open_;
  // On an open stream, E_FAIL becomes an exception only for LoadFromFile.
  if (!closed && id != kLoadFromFile) return hr;
  ExcepinfoClear(excep);
  // The closed case is checked first, so LoadFromFile on a closed stream reports the closed-object
  // message.
  excep->scode = closed ? static_cast<HRESULT>(0x800A0E78u) : static_cast<HRESULT>(0x800A0BBAu);
  excep->wCode = closed ? 3704 : 3002;
  excep->bstrSource = SysAllocString(L"Stream");
  excep->bstrDescription = SysAllocString(closed ? L"Operation is not allowed when the object is closed."
                                                 : L"File could not be opened.");
  // DISP_E_EXCEPTION tells the caller to read the details from excep.
  return DISP_E_EXCEPTION;
}

HRESULT StreamObject::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep) {
  VARIANT ignored;
  VariantInit(&ignored);
  // When no result is wanted, output goes to a local, so the branches below can write out without
  // checking.
  VARIANT* out = result ? result : &ignored;
  VariantInit(out);
  unsigned n = kel::arg_count(params);
  // Arguments are numbered in the order the script wrote them. argument() follows references and
  // returns null past the last one.
  auto arg = [&](unsigned i) { return argument(params, i); };
  HRESULT hr = S_OK;
  LONGLONG number = 0;
  switch (id) {
    case kSize:
    case kPosition:
    case kType:
      if (flags & kPut) {
        // Size is read-only.
        if (id == kSize) return DISP_E_MEMBERNOTFOUND;
        if (n < 1) return DISP_E_BADPARAMCOUNT;
        hr = integer_argument(arg(0), number);
        if (FAILED(hr)) return hr;
        if (id == kPosition) return put_Position(number);
        // The range is checked before narrowing to int, so a huge number such as 4294967297 cannot
        // wrap to 1 and pass as binary.
        return number == kBinary || number == kText ? put_Type(static_cast<int>(number)) : E_INVALIDARG;
      }
      if (!(flags & kGet)) return DISP_E_MEMBERNOTFOUND;
      // Type can be read on a closed stream; Size and Position cannot.
      if (id == kType) {
        number = type_;
      } else {
        if (!open_) return E_FAIL;
        number = static_cast<LONGLONG>(id == kSize ? bytes_.size() : position_);
      }
      out->vt = VT_I4;
      out->llVal = number;
      return S_OK;
    case kCharset:
      if (flags & kPut) {
        if (n < 1) return DISP_E_BADPARAMCOUNT;
        _bstr_t name;
        hr = text_argument(arg(0), name);
        return FAILED(hr) ? hr : put_Charset(name.GetBSTR());
      }
      if (!(flags & kGet)) return DISP_E_MEMBERNOTFOUND;
      // get_Charset allocates straight into the result's string field. vt is set only on success,
      // so a failed call leaves the result Empty.
      hr = get_Charset(&out->bstrVal);
      if (SUCCEEDED(hr)) out->vt = VT_BSTR;
      return hr;
    case kRead:
    case kReadText: {
      if (!(flags & kGet)) return DISP_E_MEMBERNOTFOUND;
      // -1, the default when the count is left out, reads to the end.
      number = -1;
      if (n >= 1 && !is_missing(arg(0))) {
        hr = integer_argument(arg(0), number);
        if (FAILED(hr)) return hr;
      }
      if (id == kRead) {
        hr = Read(number, &ignored);
        // The array moves into result and ignored is marked Empty, so the following clear does not
        // free it. With no result wanted, the clear frees the array.
        if (SUCCEEDED(hr) && result) *result = ignored, ignored.vt = VT_EMPTY;
        VariantClear(&ignored);
        return hr;
      }
      BSTR text = nullptr;
      hr = ReadText(number, &text);
      if (FAILED(hr)) return hr;
      if (result)
        result->vt = VT_BSTR, result->bstrVal = text;
      else
        SysFreeString(text);
      return S_OK;
    }
    case kWriteText: {
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (n < 1) return DISP_E_BADPARAMCOUNT;
      _bstr_t text;
      hr = text_argument(arg(0), text);
      if (FAILED(hr)) return hr;
      // When options is left out, it keeps number's initial 0, a plain write.
      if (n >= 2 && !is_missing(arg(1))) {
        hr = integer_argument(arg(1), number);
        if (FAILED(hr)) return hr;
      }
      // WriteText accepts only 0 and 1 and rejects anything else.
      return WriteText(text.GetBSTR(), static_cast<int>(number));
    }
    case kSaveToFile: {
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (n < 1) return DISP_E_BADPARAMCOUNT;
      _bstr_t path;
      hr = text_argument(arg(0), path);
      if (FAILED(hr)) return hr;
      // SaveToFile's options default to 1 when omitted.
      number = kSaveCreateNotExist;
      if (n >= 2 && !is_missing(arg(1))) {
        hr = integer_argument(arg(1), number);
        if (FAILED(hr)) return hr;
      }
      // excep is passed on so a save failure can carry its own description.
      return save_to_file(path.GetBSTR(), static_cast<int>(number), excep);
    }
    case kWrite: {
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (n < 1) return DISP_E_BADPARAMCOUNT;
      // A null reference, or a reference chain longer than 16 steps, is a type mismatch.
      if (!arg(0)) return DISP_E_TYPEMISMATCH;
      return Write(*arg(0));
    }
    case kLoadFromFile: {
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      // LoadFromFile takes exactly one argument; a second one is an error rather than being
      // ignored.
      if (n != 1) return DISP_E_BADPARAMCOUNT;
      _bstr_t path;
      hr = text_argument(arg(0), path);
      return FAILED(hr) ? hr : LoadFromFile(path.GetBSTR());
    }
    case kEOS: {
      if (!(flags & kGet)) return DISP_E_MEMBERNOTFOUND;
      VARIANT_BOOL eos = VARIANT_FALSE;
      hr = get_EOS(&eos);
      if (FAILED(hr)) return hr;
      out->vt = VT_BOOL;
      out->llVal = eos ? -1 : 0;
      return S_OK;
    }
    case kSetEOS:
    case kFlush:
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      // Flush does nothing and succeeds even on a closed stream.
      return id == kSetEOS ? SetEOS() : Flush();
    case kState:
    case kLineSeparator:
    case kMode: {
      if (flags & kPut) {
        // State is read-only.
        if (id == kState) return DISP_E_MEMBERNOTFOUND;
        if (n < 1) return DISP_E_BADPARAMCOUNT;
        hr = integer_argument(arg(0), number);
        if (FAILED(hr)) return hr;
        // LineSeparator values other than -1, 10 and 13 fail in put_LineSeparator; Mode accepts
        // any value.
        return id == kMode ? put_Mode(static_cast<int>(number)) : put_LineSeparator(static_cast<int>(number));
      }
      if (!(flags & kGet)) return DISP_E_MEMBERNOTFOUND;
      int value = 0;
      hr = id == kState ? get_State(&value) : id == kMode ? get_Mode(&value) : get_LineSeparator(&value);
      if (FAILED(hr)) return hr;
      out->vt = VT_I4;
      out->llVal = value;
      return S_OK;
    }
    case kOpen:
    case kClose: {
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      // Close on a closed stream returns E_FAIL, which Invoke turns into the closed-object
      // exception.
      if (id == kClose) return Close();
      // A script opens an empty stream only.
      VARIANT none;
      VariantInit(&none);
      // An omitted source is passed as VT_ERROR, which is_missing treats as absent.
      none.vt = VT_ERROR;
      const VARIANT* source = n >= 1 ? arg(0) : &none;
      // A broken reference chain is rejected rather than taken as an omitted source.
      if (!source) return DISP_E_TYPEMISMATCH;
      // Open ignores the mode, options, user and password.
      return Open(*source, 0, -1, nullptr, nullptr);
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace dictstream
