#include "components/plix/template_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "components/plix/framework.h"
#include "components/plix/script_lookup.h"
#include "components/plix/stream_text.h"
#include "components/plix/wide_text.h"

namespace plix {

namespace {

// Paths as the file system is handed them, and what it hands back.
constexpr size_t kMaxPathBytes = 1022;
constexpr size_t kMaxCanonicalChars = 259;

std::wstring with_slashes(std::wstring path) {
  for (auto& c : path)
    if (c == L'\\') c = L'/';
  return path;
}

// Empty when the text cannot be converted.
std::string to_utf8(const std::wstring& text) {
  size_t size = utf32_utf8(nullptr, 0, text.c_str());
  if (size <= 1) return {};
  std::string out(size, '\0');
  utf32_utf8(out.data(), size, text.c_str());
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::wstring from_utf8(const std::string& text) {
  size_t count = utf8_utf32(nullptr, 0, text.c_str());
  if (count <= 1) return {};
  std::wstring out(count - 1, L'\0');
  utf8_utf32(out.data(), count, text.c_str());
  to_script_text(out);
  return out;
}

HRESULT report(const std::wstring& text) { return ReportError(E_FAIL, L"Plix", text.c_str()); }

// Puts the page controller's current template back however the draw ends.
struct RestoreCurrentPath {
  std::wstring& field;
  std::wstring saved;
  ~RestoreCurrentPath() { field = std::move(saved); }
};

struct NestingLevel {
  int& depth;
  explicit NestingLevel(int& d) : depth(++d) {}
  ~NestingLevel() { --depth; }
};

// The file could not be read: a script may choose another template and have
// the draw step run again by answering False.
HRESULT template_not_found(TemplateFileDraw& draw, const std::wstring& canonical) {
  const std::wstring cannot_read = L"Template file can't read.[" + canonical + L"]";
  IDispatch* script = nullptr;
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = find_script_member(draw.scripts, L"On_TemplateNotFound", &script, &id);
  if (hr == DISP_E_UNKNOWNNAME) return report(cannot_read);
  if (FAILED(hr)) return hr;
  VARIANT args[2];  // in reverse: the page controller first, then an empty value
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[1].vt = VT_DISPATCH;
  args[1].pdispVal = draw.self;
  DISPPARAMS params = {args, nullptr, 2, 0};
  _variant_t answer;
  hr = script->Invoke(id, IID_NULL, kScriptLcid, DISPATCH_METHOD, &params, &answer, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  if (answer.vt == VT_BOOL && answer.boolVal != VARIANT_TRUE && draw.run_draw) return draw.run_draw();
  return report(cannot_read);
}

HRESULT render_file_text(TemplateFileDraw& draw, const std::wstring& built, BSTR text) {
  if (!draw.cache) {
    draw.current_template_path = built;
    HRESULT hr = draw.engine.RenderTemplateText(text);
    return FAILED(hr) ? hr : S_OK;
  }
  CompiledTemplateCache& cache = compiled_template_cache();
  CompiledTemplate* compiled = cache.Lookup(built);
  if (!compiled) {
    compiled = CompiledTemplate::Create();
    if (!compiled) return E_OUTOFMEMORY;
    HRESULT hr = draw.engine.CompileTemplate(text, *compiled);
    if (FAILED(hr)) {
      compiled->Release();
      return hr;
    }
    cache.Store(built, compiled);
  }
  CompiledTemplateRef held(compiled);
  draw.current_template_path = built;
  return draw.engine.RenderCompiledTemplate(*compiled);
}

}  // namespace

HRESULT ResolveTemplatePath(const std::wstring& path, std::wstring& result) {
  if (path.empty()) return E_FAIL;
  std::string utf8 = to_utf8(with_slashes(path));
  if (utf8.empty() || utf8.size() > kMaxPathBytes) return E_FAIL;
  char* resolved = realpath(utf8.c_str(), nullptr);
  if (!resolved) return E_FAIL;
  std::string canonical = resolved;
  std::free(resolved);
  // Too long a path fails rather than being cut to some other path.
  if (canonical.size() > kMaxPathBytes) return E_FAIL;
  std::wstring wide = from_utf8(canonical);
  if (wide.empty() || wide.size() > kMaxCanonicalChars) return E_FAIL;
  result += wide;
  return S_OK;
}

bool IsTemplatePathPermitted(const std::wstring& permission_path, const std::wstring& template_folder,
                             const std::wstring& canonical) {
  std::wstring root = permission_path.empty() ? template_folder : permission_path;
  if (root.empty()) return false;
  std::wstring canonical_root;
  if (SUCCEEDED(ResolveTemplatePath(root, canonical_root)) && !canonical_root.empty()) root = canonical_root;
  root = with_slashes(root);
  // Whole folder names only: "/t" is no root of "/tx/y.html".
  if (root.back() != L'/') root += L'/';
  return canonical.size() > root.size() && canonical.compare(0, root.size(), root) == 0;
}

bool template_file_stamp(const std::wstring& path, uint64_t& stamp, FileIdentity* identity) {
  std::string utf8 = to_utf8(with_slashes(path));
  if (utf8.empty() || utf8.size() > kMaxPathBytes) return false;
  // A FIFO must not block the open, and only a regular file has a usable time.
  int fd = open(utf8.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!ok) return false;
  stamp = static_cast<uint64_t>(st.st_mtime) * 10000000ull + 116444736000000000ull;
  if (identity) *identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

CompiledTemplateCache::~CompiledTemplateCache() {
  for (auto& [key, compiled] : entries_) compiled->Release();
}

CompiledTemplate* CompiledTemplateCache::Lookup(const std::wstring& key, bool* current, FileIdentity* file) {
  if (current) *current = false;
  CompiledTemplate* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    found = it->second;
    found->AddRef();
  }
  uint64_t stamp = 0;
  if (!template_file_stamp(key, stamp, file)) return found;
  if (stamp == found->modified_stamp) {
    if (current) *current = true;
    return found;
  }
  // Stale: drop the entry, unless another thread stored a fresher one meanwhile.
  CompiledTemplate* dropped = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second == found) {
      dropped = found;
      entries_.erase(it);
    }
  }
  if (dropped) dropped->Release();
  found->Release();
  return nullptr;
}

void CompiledTemplateCache::Store(const std::wstring& key, CompiledTemplate* compiled) {
  uint64_t stamp = 0;
  if (template_file_stamp(key, stamp)) compiled->modified_stamp = stamp;
  CompiledTemplate* replaced = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      replaced = it->second;
      it->second = compiled;
    } else {
      // Keys are paths as requests spell them: beyond the cap, misses go uncached.
      if (entries_.size() >= kMaxEntries) return;
      entries_.emplace(key, compiled);
    }
    compiled->AddRef();
  }
  if (replaced) replaced->Release();
}

namespace {

std::wstring vouched_key(const std::wstring& key, const std::wstring& root) {
  std::wstring joined = key;
  joined += L'\0';
  joined += root;
  return joined;
}

// The folder a root names, as the file system reaches it now.
bool folder_identity(const std::wstring& root, FileIdentity& identity) {
  std::string utf8 = to_utf8(with_slashes(root));
  if (utf8.empty() || utf8.size() > kMaxPathBytes) return false;
  struct stat st;
  if (stat(utf8.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

}  // namespace

bool CompiledTemplateCache::Vouched(const std::wstring& key, const std::wstring& root, const FileIdentity& file,
                                    const FileIdentity& root_folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = vouched_.find(vouched_key(key, root));
  return it != vouched_.end() && it->second.file == file && it->second.root_folder == root_folder;
}

void CompiledTemplateCache::Vouch(const std::wstring& key, const std::wstring& root, const FileIdentity& file,
                                  const FileIdentity& root_folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::wstring joined = vouched_key(key, root);
  auto it = vouched_.find(joined);
  if (it != vouched_.end()) {
    it->second = {file, root_folder};
    return;
  }
  // Keys are paths as requests spell them: beyond the cap, nothing new is kept.
  if (vouched_.size() >= kMaxEntries) return;
  vouched_.emplace(std::move(joined), Checked{file, root_folder});
}

size_t CompiledTemplateCache::size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

CompiledTemplateCache& compiled_template_cache() {
  static CompiledTemplateCache cache;
  return cache;
}

HRESULT DrawTemplateFile(TemplateFileDraw& draw, const std::wstring& name) {
  // A NUL would cut the path short of the name the page gave.
  if (name.find(L'\0') != std::wstring::npos) return E_INVALIDARG;
  return com_guard([&]() -> HRESULT {
    RestoreCurrentPath restore{draw.current_template_path, std::move(draw.current_template_path)};
    draw.current_template_path.clear();
    // The folder of the template being rendered (up to its last backslash),
    // else the template folder.
    std::wstring built;
    const std::wstring& outer = restore.saved;
    if (!outer.empty()) {
      size_t cut = outer.rfind(L'\\');
      if (cut != std::wstring::npos) built = outer.substr(0, cut + 1);
    } else if (!draw.folder.empty()) {
      built = draw.folder;
      if (built.back() != L'\\') built += L'\\';
    }
    if (!name.empty()) built.append(name, name[0] == L'\\' || name[0] == L'/' ? 1 : 0, std::wstring::npos);
    built += draw.ext;

    NestingLevel level(draw.nesting);
    if (level.depth > kMaxTemplateNesting) return report(L"Template nesting too deep.[" + built + L"]");

    // A cached template whose file is unchanged (and opens for reading) needs
    // no text: reading and decoding the file would cost far more than rendering.
    // When the path reaches the very file and root folder it reached when it was
    // last made canonical and checked, both steps would give what they gave.
    const std::wstring& root = draw.permission_path.empty() ? draw.folder : draw.permission_path;
    CompiledTemplateCache& cache = compiled_template_cache();
    bool current = false;
    FileIdentity file, root_folder;
    CompiledTemplate* hit = draw.cache ? cache.Lookup(built, &current, &file) : nullptr;
    CompiledTemplateRef held(hit);
    bool root_known = hit && current && folder_identity(root, root_folder);
    if (root_known && cache.Vouched(built, root, file, root_folder)) {
      draw.current_template_path = built;
      return draw.engine.RenderCompiledTemplate(*hit);
    }

    std::wstring canonical;
    if (FAILED(ResolveTemplatePath(built, canonical)))
      return report(L"Template file path is invalid.[" + built + L"]");
    if (!IsTemplatePathPermitted(draw.permission_path, draw.folder, canonical))
      return report(L"Template file can't obtain.[" + canonical + L"]");
    if (hit && current) {
      if (root_known) cache.Vouch(built, root, file, root_folder);
      draw.current_template_path = built;
      return draw.engine.RenderCompiledTemplate(*hit);
    }
    _bstr_t path(canonical.c_str()), charset(draw.charset.c_str());
    auto read_text = draw.read_text ? draw.read_text : ReadTextFile;
    BSTR text = nullptr;
    if (FAILED(read_text(path.GetBSTR(), charset.GetBSTR(), &text))) return template_not_found(draw, canonical);
    struct FreeText {
      BSTR text;
      ~FreeText() { SysFreeString(text); }
    } owned{text};
    return render_file_text(draw, built, text);
  });
}

}  // namespace plix
