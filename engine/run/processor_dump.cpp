// Debug listing of the interpreter state ("_DUMP_"), written as UTF-8
// through the engine's one writer.
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>

#include "engine/base/engine_output.h"
#include "engine/run/processor.h"

namespace {

// Starts every line of the listing, so its lines can be picked out of mixed standard output.
constexpr const char* kPrefix = "***void CProcessor::dump()";

// Pairs a mode handler with its printable name, because a pointer to member has no name of its own
// to print.
struct ModeName {
  Handler mode;
  const wchar_t* name;
};

// dump_to compares the current mode with each row in turn; a mode that matches no row prints as
// "-".
const ModeName kModeNames[] = {
    {&CProcessor::clock_skiptoelse, L"clock_skiptoelse"},
    {&CProcessor::clock_skiptoendif, L"clock_skiptoendif"},
    {&CProcessor::clock_skiptocase, L"clock_skiptocase"},
    {&CProcessor::clock_skiptoendselect, L"clock_skiptoendselect"},
    {&CProcessor::clock_skiptoloop, L"clock_skiptoloop"},
    {&CProcessor::clock_skiptonext, L"clock_skiptonext"},
    {&CProcessor::clock_skiptocatch, L"clock_skiptocatch"},
    {&CProcessor::clock_skiptogoto0, L"clock_skiptogoto0"},
    {&CProcessor::clock_shortcircuit, L"clock_shortcircuit"},
    {&CProcessor::clock_dispatch, L"clock_dispatch"},
    {&CProcessor::clock_throw_invalidcopy, L"clock_throw_invalidcopy"},
    {&CProcessor::clock_throw_toomanyarg, L"clock_throw_toomanyarg"},
    {&CProcessor::clock_throw_funcnotfound, L"clock_throw_funcnotfound"},
    {&CProcessor::clock_throw_cantgotothere, L"clock_throw_cantgotothere"},
    {&CProcessor::clock_throw_unexceptedend, L"clock_throw_unexceptedend"},
    {&CProcessor::clock_throw_object, L"clock_throw_object"},
    {&CProcessor::clock_throw_nested, L"clock_throw_nested"},
    {&CProcessor::clock_throw_nested_full, L"clock_throw_nested_full"},
    {&CProcessor::clock_throw_unknownname, L"clock_throw_unknownname"},
    {&CProcessor::clock_throw_noobject, L"clock_throw_noobject"},
    {&CProcessor::clock_throw_nomember, L"clock_throw_nomember"},
    {&CProcessor::clock_throw_, L"clock_throw_"},
    {&CProcessor::clock_exit, L"clock_exit"},
    {&CProcessor::clock_, L"clock_"},
};

// Kind names, padded to 19 characters.
const char* kind_name(WORD kind) {
  // Every name is 19 characters wide, so the stack lines line up; the VTX_INST line in dump_to
  // hard-codes the same width. A kind without a case prints as "-" padded to that width.
  switch (kind) {
    case VTX_NONE:
      return "VTX_NONE           ";
    case VTX_GROUND:
      return "VTX_GROUND         ";
    case VTX_INST:
      return "VTX_INST           ";
    case VTX_PROGRAM:
      return "VTX_PROGRAM        ";
    case VTX_JSONNEW:
      return "VTX_JSONNEW        ";
    case VTX_CLOSURE:
      return "VTX_CLOSURE        ";
    case VTX_CLASS:
      return "VTX_CLASS          ";
    case VTX_LITERAL:
      return "VTX_LITERAL        ";
    case VTX_SKIPTOELSE:
      return "VTX_SKIPTOELSE     ";
    case VTX_SKIPTOENDIF:
      return "VTX_SKIPTOENDIF    ";
    case VTX_SKIPTOCASE:
      return "VTX_SKIPTOCASE     ";
    case VTX_SKIPTOENDSELECT:
      return "VTX_SKIPTOENDSELECT";
    case VTX_SKIPTOLOOP:
      return "VTX_SKIPTOLOOP     ";
    case VTX_SKIPTONEXT:
      return "VTX_SKIPTONEXT     ";
    case VTX_PCFORLOOPWHILE:
      return "VTX_PCFORLOOPWHILE ";
    case VTX_PCFORLOOPUNTIL:
      return "VTX_PCFORLOOPUNTIL ";
    case VTX_POFORRETURN:
      return "VTX_POFORRETURN    ";
    case VTX_PCFORRETURN:
      return "VTX_PCFORRETURN    ";
    case VTX_CALLFRAME:
      return "VTX_CALLFRAME      ";
    case VTX_PCFORNEXT:
      return "VTX_PCFORNEXT      ";
    case VTX_RETURN:
      return "VTX_RETURN         ";
    case VTX_PCFORLOOP:
      return "VTX_PCFORLOOP      ";
    default:
      return "-                  ";
  }
}

// The format attribute lets the compiler check each call's arguments against its format string.
void add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the whole text would have had, which can exceed the buffer.
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Longer texts are cut to 511 characters (a 600-character line appends 511). A negative result
  // (format error) or an empty text appends nothing.
  if (n > 0) out.append(buffer, static_cast<std::size_t>(n < 512 ? n : 511));
}

void add_wide(std::string& out, const wchar_t* s) {
  // A null text appends nothing, so a null BSTR prints as empty quotes.
  if (s) append_utf8(out, s, std::wcslen(s));
}

void add_name(std::string& out, const CProgram* p) {
  // With no program, the quotes around the name stay empty.
  if (p) append_utf8(out, p->name.data(), p->name.size());
}

}  // namespace

// Writes the sections in a fixed order: both program pointers, pc, mode, scope frames, then atdim
// and with per activation, onerr, cdim, pgdim, pgadim and the stack. Each list ends with a "---"
// line, and the listing ends with "//".
void CProcessor::dump_to(std::string& out) {
  add(out, "%s-m_p0 %p \"", kPrefix, static_cast<void*>(m_run.m_p0));
  add_name(out, m_run.m_p0);
  out += "\"\n";
  add(out, "%s-m_pp %p \"", kPrefix, static_cast<void*>(m_run.m_pp));
  add_name(out, m_run.m_pp);
  out += "\"\n";
  add(out, "%s-m_pc %zu\n", kPrefix, static_cast<std::size_t>(m_run.m_pc));
  const wchar_t* mode = L"-";
  for (const auto& row : kModeNames)
    if (row.mode == m_run.m_mode) mode = row.name;
  add(out, "%s-m_mode ", kPrefix);
  add_wide(out, mode);
  out += "\n";
  for (auto& frame : m_run.scope) {
    for (auto& slot : frame) {
      void* at = static_cast<void*>(&slot);
      // A by-reference slot shows the type of the variant it points to, or 0 when that pointer is
      // null.
      if (slot.vt == (VT_BYREF | VT_VARIANT)) {
        add(out, "%s-scope (vt:0x%04x, [0x%04x p:%p])\n", kPrefix, slot.vt, slot.pvarVal ? slot.pvarVal->vt : 0, at);
      } else if (slot.vt == VT_BSTR) {
        add(out, "%s-scope (vt:0x%04x, [\"", kPrefix, slot.vt);
        add_wide(out, slot.bstrVal);
        add(out, "\" p:%p])\n", at);
      } else {
        // Any other type shows the raw 64 bits of the value union, whatever member is live.
        add(out, "%s-scope (vt:0x%04x, [0x%llx p:%p])\n", kPrefix, slot.vt,
            static_cast<unsigned long long>(slot.ullVal), at);
      }
    }
    add(out, "%s-scope ---\n", kPrefix);
  }
  // One map per activation: one that made no name shows none.
  std::size_t next_names = 0;
  // Activations are numbered from 1 up to the number of scope frames. atdim is read in order, so
  // its maps must sit in ascending activation order. For example, with three frames and maps for
  // activations 1 and 3, activation 2 prints only its separator.
  for (std::size_t activation = 1; activation <= m_run.scope.size(); ++activation) {
    if (next_names < m_run.atdim.size() && m_run.atdim[next_names].activation == activation) {
      for (auto& [name, value] : m_run.atdim[next_names]) {
        add(out, "%s-atdim ", kPrefix);
        append_utf8(out, name.data(), name.size());
        add(out, "(vt:0x%04x, [0x%llx])\n", value.vt, static_cast<unsigned long long>(value.ullVal));
      }
      ++next_names;
    }
    add(out, "%s-atdim ---\n", kPrefix);
  }
  // One list per activation: one that never ran With shows the Empty its
  // list would start with.
  std::size_t next = 0;
  // Read the same way as atdim: with lists must be in ascending activation order.
  for (std::size_t activation = 1; activation <= m_run.scope.size(); ++activation) {
    if (next < m_run.with.size() && m_run.with[next].activation == activation) {
      for (auto& v : m_run.with[next])
        add(out, "%s-with vt:0x%04x, wR:0x%x, [0x%llx]\n", kPrefix, v.vt, v.wReserved1,
            static_cast<unsigned long long>(v.ullVal));
      ++next;
    } else {
      // Prints a zero row standing for the Empty value.
      add(out, "%s-with vt:0x%04x, wR:0x%x, [0x%llx]\n", kPrefix, 0, 0, 0ULL);
    }
    add(out, "%s-with ---\n", kPrefix);
  }
  for (auto& handler : m_run.onerr) {
    // Prints the address of each handler slot, not the handler's value.
    const void* address = &handler;
    add(out, "%s-onerr %p\n", kPrefix, address);
  }
  add(out, "%s-onerr ---\n", kPrefix);
  for (auto& v : m_run.cdim) add(out, "%s-cdim vt:0x%04x\n", kPrefix, v.vt);
  add(out, "%s-cdim ---\n", kPrefix);
  // Without a pgdim vector the whole section is left out, separator included; pgadim below works
  // the same way.
  if (m_run.pgdim) {
    for (auto& v : *m_run.pgdim) {
      if (v.vt == VT_BSTR) {
        add(out, "%s-pgdim vt:0x%04x \"", kPrefix, v.vt);
        add_wide(out, v.bstrVal);
        out += "\"\n";
      } else {
        add(out, "%s-pgdim vt:0x%04x\n", kPrefix, v.vt);
      }
    }
    add(out, "%s-pgdim ---\n", kPrefix);
  }
  if (m_run.pgadim) {
    for (auto& [name, value] : *m_run.pgadim) {
      add(out, "%s-pgadim ", kPrefix);
      append_utf8(out, name.data(), name.size());
      add(out, ":vt:0x%04x\n", value.vt);
    }
    add(out, "%s-pgadim ---\n", kPrefix);
  }
  for (auto& v : m_run.stack) {
    // A held text and its chain stand for the one text the chain would be.
    if (v.wReserved2 == kHeldText && v.wReserved1 == VTX_NONE && v.vt == VT_BSTR) continue;
    void* at = static_cast<void*>(&v);
    // An instance prints its name in place of the raw bits.
    if (v.wReserved1 == VTX_INST) {
      add(out, "%s-stack vt:0x%04x, wR:VTX_INST           , [i:", kPrefix, v.vt);
      add_wide(out, inst_name(inst_of(v)));
      add(out, " p:%p]\n", at);
    } else {
      // Raw bits are padded to 16 hex digits, so values of different sizes line up.
      add(out, "%s-stack vt:0x%04x, wR:%s, [0x%016llx p:%p]\n", kPrefix, v.vt, kind_name(v.wReserved1),
          static_cast<unsigned long long>(v.ullVal), at);
    }
  }
  add(out, "%s-//\n", kPrefix);
}

// The whole listing is built first and then handed to the writer in a single call.
void CProcessor::dump() {
  std::string out;
  dump_to(out);
  engine_write_stdout(out);
}

// Returning true keeps the run loop stepping to the next entry, since a false result ends that
// loop.
bool CProcessor::debug_dump(CodeEntry&) {
  dump();
  return true;
}
