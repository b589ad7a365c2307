// The global.asa stage of a page request: the parsed global.asa of the
// request's application root is loaded once, reloaded when its file or the
// settings that shape it change, and the application events run around it.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/file_stamp.h"
#include "runtime/ombrisa_api.h"

namespace ombrisa {

class Runtime;
struct GlobalHandlers;

// The bodies of the server script blocks of a global.asa text, each followed
// by a line feed; the language of the first block that names one fills an
// empty `language`. False with a message for an unclosed server block or for
// page-style code without any server block.
bool scan_global_asa_scripts(const std::string& text, std::string& language, std::string& script,
                             std::string& error);

// Reads and parses the global.asa at `path` (its `stamp` goes into the
// content key): no file gives empty handlers and an all-zero stamp. False
// with "failed to load global.asa: " and the cause; `unavailable` (may be
// null) is set when it could not be opened for want of descriptors or memory.
bool load_global_asa(const std::string& path, const std::string& default_language, uint32_t code_page,
                     FileStamp& stamp, GlobalHandlers& handlers, std::string& error, bool* unavailable = nullptr);

// Makes sure the runtime holds the global.asa of the application root,
// running the end events of a replaced version and Application_OnStart of a
// newly loaded one. False with the cause in `error`; `unavailable` (may be
// null) as for load_global_asa, and then the next request loads it again.
bool sync_globals(Runtime& runtime, Ombrisa_Context* context, const std::string& app_root, std::string& error,
                  bool* unavailable = nullptr);

}  // namespace ombrisa
