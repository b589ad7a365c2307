// Templates kept in files: a name becomes a path under the template folder,
// the path is made canonical and checked against the permitted folder, and the
// file's text is rendered, directly or through the process-wide cache of
// compiled templates.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "components/plix/script_lookup.h"
#include "components/plix/templator_concept.h"

namespace plix {

// Makes `path` canonical (pieces may be joined with backslashes, which the
// file system sees as slashes) and appends it to `result`. E_FAIL for an empty
// path, a path or canonical path over the limits, or one that does not exist.
HRESULT ResolveTemplatePath(const std::wstring& path, std::wstring& result);

// Whether a canonical path lies below the permission root (or, when that is
// empty, the template folder): the canonical root followed by a separator,
// compared exactly. No root permits nothing.
bool IsTemplatePathPermitted(const std::wstring& permission_path, const std::wstring& template_folder,
                             const std::wstring& canonical);

// Which file a path reaches: device and inode.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file's last modification in 100 ns units since 1601-01-01, from the path
// with backslashes taken as slashes. False when it is no readable regular file.
bool template_file_stamp(const std::wstring& path, uint64_t& stamp, FileIdentity* identity = nullptr);

// Compiled templates by the built path of their file. The mutex is held only
// while the map is searched or changed.
class CompiledTemplateCache {
public:
  static constexpr size_t kMaxEntries = 4096;

  ~CompiledTemplateCache();
  // The compiled template with a reference for the caller, or null when there
  // is none or its file changed since it was stored (the entry is dropped).
  // `current` tells whether the file was found unchanged; when its time
  // cannot be read the template is still given, as it stands.
  CompiledTemplate* Lookup(const std::wstring& key, bool* current = nullptr, FileIdentity* file = nullptr);
  // Stamps `compiled` from its file and keeps it (with a reference of its
  // own) under `key`, replacing an older one; a full cache keeps no new key.
  void Store(const std::wstring& key, CompiledTemplate* compiled);
  size_t size();

  // Paths already made canonical and found inside a permission root: the
  // built path and the root, with the file and the root folder they reached
  // then. While both still reach the same file and folder, the path is the
  // one that was checked, and a cache hit needs neither check again.
  bool Vouched(const std::wstring& key, const std::wstring& root, const FileIdentity& file,
               const FileIdentity& root_folder);
  void Vouch(const std::wstring& key, const std::wstring& root, const FileIdentity& file,
             const FileIdentity& root_folder);

private:
  struct Checked {
    FileIdentity file, root_folder;
  };
  std::mutex mutex_;
  std::map<std::wstring, CompiledTemplate*> entries_;
  std::map<std::wstring, Checked> vouched_;  // by built path, a NUL, the root
};

// The one cache of the process.
CompiledTemplateCache& compiled_template_cache();

// What drawing a template file needs of the page controller that draws it.
struct TemplateFileDraw {
  CTemplatorConcept& engine;
  IDispatch* self;                      // the page controller as its scripts see it
  const ScriptItems& scripts;           // in the order added
  const std::wstring& folder;           // TemplateFolder
  const std::wstring& ext;              // TemplateExt
  const std::wstring& charset;          // TemplateCharset
  const std::wstring& permission_path;  // TemplatePermissionPath
  bool cache;                           // CacheTemplate
  std::wstring& current_template_path;  // the file being rendered, else empty
  int& nesting;                         // template files being drawn now
  std::function<HRESULT()> run_draw;    // the draw step, run again when a handler asks
  // Reads a file's whole text (path, charset); the stream component when null.
  HRESULT (*read_text)(BSTR, BSTR, BSTR*) = nullptr;
};

// Templates drawn inside each other deeper than this fail.
inline constexpr int kMaxTemplateNesting = 32;

HRESULT DrawTemplateFile(TemplateFileDraw& draw, const std::wstring& name);

}  // namespace plix
