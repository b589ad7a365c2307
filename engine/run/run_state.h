// The state of a processor's run: its programs and position, its bounded
// stacks, its engine's links and its counters, apart from the functions that
// act on them (processor.h). A plain struct whose fields are all public: the
// handlers, their helpers and the tests read it, and the engine object (a
// processor itself) reaches its own part. A processor holds it as its first
// data member, right after its IDispatch table pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/run/bounded_stack.h"
#include "engine/front/code_entry.h"
#include "engine/run/fast_paths.h"
#include "engine/base/name_map.h"
#include "engine/base/small_vector.h"
#include "engine/run/word_handlers.h"
#include "kel.h"

class CProcessor;
class CProgram;
class Error;
class VBScript;

// A member handed out by a processor's GetIDsOfNames (DISPID 4 + index).
struct ScriptMember {
  VARIANT* variable = nullptr;
  CProgram* call = nullptr;
  CProgram* put = nullptr;
  IDispatch* object = nullptr;
  DISPID objectDispid = 0;
};

// The owner of one heap object or array, as std::unique_ptr with its default
// deleter, but standard-layout with every compiler and library (libstdc++'s
// unique_ptr is not, to clang), so that the state's field offsets can be
// pinned with offsetof.
template <class T>
class OwnedPtr {
public:
  using element_type = std::remove_extent_t<T>;

  OwnedPtr() noexcept = default;
  OwnedPtr(const OwnedPtr&) = delete;
  OwnedPtr& operator=(const OwnedPtr&) = delete;
  ~OwnedPtr() { reset(); }
  OwnedPtr& operator=(std::unique_ptr<T>&& from) noexcept {
    reset(from.release());
    return *this;
  }

  void reset(element_type* p = nullptr) noexcept {
    element_type* old = m_p;
    m_p = p;
    if (old) std::default_delete<T>()(old);
  }
  element_type* get() const noexcept { return m_p; }
  explicit operator bool() const noexcept { return m_p != nullptr; }
  element_type& operator*() const noexcept { return *m_p; }
  element_type* operator->() const noexcept { return m_p; }
  element_type& operator[](std::size_t i) const noexcept { return m_p[i]; }

private:
  element_type* m_p = nullptr;
};

struct RunState {
  // ---- Types of the fields ---------------------------------------------------
  // An activation's error handler as its stack keeps it: one byte instead
  // of a member-function pointer (run_error_handler runs it).
  enum class OnError : uint8_t { Default, ResumeNext, GotoCatch };
  using Scope = std::vector<_variant_t>;
  using AtDim = NameMap<_variant_t>;
  // An activation's variables made by name at run time, and the activation
  // (its depth in `scope`) they belong to. The bottom map is the program's
  // own; an activation gets a map only when it makes a name, so a call
  // pushes and pops none.
  struct AtDimFrame : AtDim {
    std::size_t activation = 1;
  };
  // An activation's With objects after one Empty (what a leading dot reads
  // outside any With), and the activation (its depth in `scope`) they
  // belong to. The bottom list is the program's own; an activation gets a
  // list only when it runs With, so a call pushes and pops none.
  struct WithList : std::vector<_variant_t> {
    using std::vector<_variant_t>::vector;
    std::size_t activation = 1;
  };
  // The objects an activation searches by name (Execute's children, one
  // reference each), and the activation (its depth in `scope`) they belong
  // to. The bottom list is the program's own; an activation gets a list only
  // when it runs Execute, so a call pushes and pops none.
  struct LookupList : std::vector<IDispatch*> {
    std::size_t activation = 1;
  };

  // The bounded stacks of the frames and of the values. The frame stacks keep
  // their bottom element inside the processor while it is at rest; the value
  // stack has none. Popped frames and With lists stay built as spares (their
  // vectors keep their capacity), so a call takes no heap memory once its
  // depth was reached.
  struct EmptyVector {
    template <class V>
    static void empty(V& v) noexcept {
      v.clear();
    }
  };
  // The frame stacks keep the bottom frame and one call's frame in the
  // processor itself: a call on a script object at rest takes a block for its
  // value stack only.
  static constexpr std::size_t kKeptFrames = 2;
  using ScopeStack = BoundedStack<Scope, kKeptFrames, EmptyVector>;
  using AtDimStack = BoundedStack<AtDimFrame, kKeptFrames>;
  using WithStack = BoundedStack<WithList, kKeptFrames, EmptyVector>;
  using HandlerStack = BoundedStack<OnError, kKeptFrames>;
  using ValueStack = BoundedStack<_variant_t, 0>;

  // Script objects (instances, closures, Eval/Execute children) hold one
  // reference to the engine's processor, so the engine outlives them.
  struct EngineHold {
    CProcessor* engine = nullptr;  // null in the engine's own processor
    inline ~EngineHold();          // processor.h: the release needs the whole class
  };
  // In the engine's own processor: the frame stacks' blocks of one script
  // object at rest.
  struct FrameBlocks {
    ScopeStack::Block scope;
    AtDimStack::Block atdim;
    WithStack::Block with;
    HandlerStack::Block onerr;
  };
  // While a computed expression calls another object's member: the stack
  // below the call (fused_internal.h).
  struct PendingLayout;

  // The members GetIDsOfNames handed out (member i is DISPID 4 + i) and the
  // names it answered. What a put or a call reads stays here; the lists an
  // object builds only when it hands its members out of directory order
  // (or, in the engine's own processor, for every name) are a block of
  // their own (m_dispidLists), made then and kept with the shell.
  struct DispidTable {
    // A script object asks its class's names in the order its class's
    // directory has them, as a rule (the objects before it asked first): while
    // it does, the first `inOrder` directory entries are members 0, 1, ...
    // and the lists stay empty, so a new object builds no table.
    // The first member handed out in any other order lists them all.
    uint32_t inOrder = 0;
    bool listed = false;
    // m_lastAsked holds a name (cleared with the table only then).
    bool named = false;
  };
  // GetIDsOfNames' last answer, kept apart from the lines a call reads: a
  // script's own member calls and puts find their ids by the call site's
  // hint and neither read nor write it.
  struct LastAsked {
    // The name asked last, as first written (a key of `ids` or of the
    // directory, which never move), and its id: a caller that asks the
    // same name again is answered without a lookup.
    const wchar_t* name = nullptr;
    DISPID id = 0;
  };
  struct DispidLists {
    // Every member handed out, once `listed`.
    SmallVector<ScriptMember, 4> members;
    // Names answered by objects of the global list (and, in the engine's own
    // processor, every name).
    NameMap<DISPID> ids;
    // In a script object, once `listed`: the id handed out for each entry of
    // its program's member directory (CProgram::memberNames), 0 while none was.
    SmallVector<DISPID, 4> byEntry;
  };

  // An array element given to a ByRef parameter (`Clean f(0)`) is copied in
  // and copied out to the same subscripts when the activation ends, never
  // through a pointer into the array's data: where it came from is kept.
  struct ElementOrigin {
    VARIANT* variable = nullptr;  // the variable that held the array (variables never move)
    SAFEARRAY* array = nullptr;   // the array it held: compared, never read
    std::vector<long long> subscripts;
  };
  // An element read as a whole argument: its value's stack slot and the mark
  // that value carries (wReserved3), until a call takes it.
  struct ElementArgument {
    std::size_t at = 0;
    WORD serial = 0;
    ElementOrigin origin;
  };
  // A parameter to copy out when activation `activation` ends.
  struct ElementWriteBack {
    std::size_t activation = 0;
    std::size_t slot = 0;  // the parameter's slot in that activation's frame
    ElementOrigin origin;
  };

  // What only an engine's own processor keeps: made with it (the capacity
  // constructor), null in script objects and Eval/Execute children, so that
  // an object's shell carries one pointer for them.
  struct EngineSide {
    std::vector<std::wstring> gmitems;  // names of the named items whose members are global names
    std::atomic_flag objectsLock;       // guards objects
    // The script objects made from the engine that are still alive, linked
    // through their m_prevObject/m_nextObject, under objectsLock, because the
    // last release of an object may come on another thread.
    CProcessor* objects = nullptr;
    std::vector<CProcessor*> spareObjects;  // emptied shells of script objects (holding only the library)
    // The classes of other libraries' objects last asked whether they
    // answer ITextMember, the latest first, and their answers.
    const void* textMemberClass[2] = {};
    bool textMember[2] = {};
    // The class last asked whether it answers ITextValue, and its answer.
    const void* textValueClass = nullptr;
    bool textValue = false;
    // Read by tests: script Functions run in an activation from inside a
    // statement (run_nested), on any processor of the engine.
    uint64_t nestedCalls = 0;
    // Element write-backs pending on any processor of the engine: while
    // there are some, ReDim Preserve tells every processor of its new array.
    std::size_t elementHolds = 0;
    // Arrays of page variables emptied at the end of a run, by slot: the
    // next run's reset puts one back where the variable starts as an array
    // of the same shape (a page's `Dim items(999)`), rather than copying.
    std::vector<std::pair<std::size_t, SAFEARRAY*>> spareArrays;
    // Names the page's map of variables made by name (the bottom of the
    // engine's atdim) as it is now: never the same for two engines, nor for
    // one engine's map once a reset has made it afresh, so a code entry that
    // remembers where its name was found (CodeEntry::found) trusts that
    // place only while this still holds what it saw.
    uint64_t namesSerial = next_names_serial();
    static uint64_t next_names_serial() noexcept {
      static std::atomic<uint64_t> last{0};
      return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }
  };

  // In the engine's processor: blocks kept for the next script object that
  // runs, in arrays of fixed size made when the first object rests (an
  // object rests after every call it answers: no growth check then).
  static constexpr std::size_t kRestingBlocks = 8;

  inline RunState() noexcept;  // processor.h: the first clock mode is a processor's member

  // ---- Fields ----------------------------------------------------------------
  // Fields stay in this order: m_engine must be released last, the bottom
  // frames go With list, names, slots (with, atdim, scope: the reverse of
  // their order here), and the run loop's speed and a call's cache misses
  // were measured with these offsets (pinned below).

  EngineHold m_engine;  // the engine a script object belongs to; first, so released after everything else

  // What New, a member put, a method call and an object's end read and write
  // lies in the first seven cache lines of the processor (bytes 0-447, the
  // table pointer and then these fields; the allocator hands out the shell
  // on a line boundary), in this order: a call touches lines 0-4 only, New
  // lines 0-2 and 6, a put lines 0-2, and the end of an object at rest lines
  // 0-2 and 6; line 5 holds what none of them reads. member_id asks for
  // lines 2-4 ahead of a call (calls.cpp), read_element for lines 0-4 of the
  // next element's object (fused_compute.cpp): keep them in step with
  // these offsets.
  // An object among a thousand others is cold, and every line it touches is
  // a miss. Measure before moving a field across these groups.

  uint64_t m_generation = 0;  // in a script object: its engine's generation when it was made
  CProgram* m_p0 = nullptr;   // this processor's own program (one reference)
  CProgram* m_pp = nullptr;   // the program whose entries run now (one reference): m_p0 or a procedure
  uint64_t m_pc = 0;          // index of the next entry of m_pp to run
  Handler m_mode;             // the clock mode that takes the next entry (clock_ while running plainly)
  Error* m_err = nullptr;     // the Err object (one reference)
  std::atomic<int32_t>* m_interrupt = &m_interruptFlag;  // the flag read at each step: the engine's processor's
  // While a computed expression calls another object's member: the stack
  // below the call, laid down when script runs on this processor meanwhile.
  PendingLayout* m_pendingLayout = nullptr;
  VBScript* m_lib = nullptr;  // the built-in library (one reference; shared with the engine)
  Scope* pgdim = nullptr;     // the global variable slots: the bottom of scope, or the engine's in a script object
  std::atomic<int32_t> m_ref{1};  // the COM reference count
  uint32_t m_capacity = 0;        // the capacity the stacks were reserved with (script objects take the same)
  bool m_isclass = false;         // a script-class instance: its last release runs Class_Terminate
  bool m_fastPaths = fast_paths::enabled();  // fused statements may run (the switch as it was at construction)
  bool m_listed = false;    // a script object in its engine's list; beside the flag above, taking no room
  bool m_reusable = false;  // made by make_script_object: its shell may be kept for the next object
  bool m_dying = false;  // its last release is being carried out: a release to 0 by its terminator destroys nothing
  // True once an activation above the bottom got a lookup list, a With list
  // or a map of names made at run time; false again when the object rests
  // with none. While it is false, a call reads none of those three stacks.
  bool m_activationLists = false;
  // True once the bottom With list, map of names or lookup list was filled;
  // false again when a shell is emptied. While both flags are false, an
  // object's end reads none of those three stacks: each holds its bottom as
  // made (one Empty, no names, no objects).
  bool m_bottomLists = false;
  // A script object whose stacks are at rest: the value stack empty, scope
  // and onerr at their bottom, none holding a block. Set when it is made
  // and by the rest after every call it answers, cleared when a run takes
  // the value stack's block. An end that finds it (and no list flag) reads
  // none of the stacks' counts.
  bool m_resting = false;
  DispidTable m_dispids;

  // The bottom frame (the members) first, at the start of line 2.
  ScopeStack scope;    // per activation its variable slots; the bottom is the program's own variables
  HandlerStack onerr;  // per activation its error handler (OnError::Default at the base of each)
  ValueStack stack;    // operands, pending instructions and markers; wReserved1 holds a VTX kind
  // Counters that tests read to see that a fast path was taken (a method's
  // body moves these on the called object; the rest stand further down).
  // Only an engine's own are read: a script object's shell keeps its
  // counts from one object to the next.
  uint64_t m_fusedSteps = 0;      // fused statements run whole
  uint64_t m_inPlaceAppends = 0;  // "&" steps that appended in place
  uint64_t m_directBuiltins = 0;  // built-in calls run without the library's Invoke

  // Line 5: what no plain call reads, nor New, nor an object's end.
  uint64_t m_nativeCalls = 0;    // calls run as native code
  uint64_t m_directMembers = 0;  // script-object members called or put without Invoke (counted on the caller)
  uint64_t m_skipJumps = 0;      // skip-mode steps that jumped over entries through the skip tables
  LastAsked m_lastAsked;
  uint64_t m_reusedObjects = 0;     // script objects made in a kept shell
  uint64_t m_fusedMemberCalls = 0;  // other objects' members called inside a computed expression
  // In the engine's processor: variables made by name and objects added to a
  // lookup list (Execute) on any processor of the engine. Variables never
  // move once made, so a member call that left it unchanged left every name
  // read so far finding the variable it found.
  uint64_t m_namesMade = 0;

  // New and an object's end write these (line 6), besides cdim's first two
  // words that tell whether it is empty.
  AtDim* pgadim = nullptr;                 // the global variables made by name: the bottom of atdim, or the engine's
  CProcessor* m_parent = nullptr;          // the processor that made this one (not counted); null in the engine's
  NameMap<_variant_t>* m_items = nullptr;  // the engine's named items (not owned; all its processors share them)
  CProcessor* m_prevObject = nullptr;      // in a script object: its neighbours in its engine's list while m_listed
  CProcessor* m_nextObject = nullptr;
  std::vector<_variant_t>
      cdim;  // captured variables: the program's copies, or in Eval/Execute links to the caller's

  AtDimStack atdim;  // per activation the variables made by name at run time; the bottom is the global ones
  WithStack with;    // per activation its With objects (each list starts with one Empty)
  std::vector<LookupList> m_ctx;
  // In an Eval, Execute or ExecuteGlobal child while its text runs: the
  // processor and activation whose scope the text's top level reads and
  // makes its names in (the caller's activation, or the page's bottom for
  // ExecuteGlobal), never the child's own bottom map, which nothing reads.
  CProcessor* m_textOwner = nullptr;
  std::size_t m_textActivation = 0;

  // A script object compares these with what they were when it was made
  // (usable_here).
  std::atomic<uint64_t> m_engineGeneration{0};  // in the engine's processor: moved on by every reset and close
  std::atomic<std::thread::id> m_engineThread{std::this_thread::get_id()};  // the thread that drives the engine

  // Read through m_interrupt: only the engine's own is the flag of a run.
  std::atomic<int32_t> m_interruptFlag{0};  // the engine's interrupt flag: set from another thread to stop the run
  // The line (1-based, of the program's source) of the entry a hard interrupt
  // stopped this processor's run at; 0: none since the run started.
  uint64_t m_stopLine = 0;

  OwnedPtr<DispidLists> m_dispidLists;  // made by the first list_members

  // Array elements given to ByRef parameters: those read for a call not yet
  // made, those to copy out when an activation ends, and the origins a
  // script object's method call holds (each call's list and its length).
  // Cold: only calls given whole elements touch them.
  std::vector<ElementArgument> m_elementArguments;
  std::vector<ElementWriteBack> m_writeBacks;
  std::vector<std::pair<ElementOrigin*, std::size_t>> m_methodElements;
  WORD m_elementSerial = 0;

  OwnedPtr<EngineSide> m_engineSide;

  // In the engine's processor: blocks kept for the next script object that
  // runs (kRestingBlocks of each).
  OwnedPtr<_variant_t*[]> m_restingValues;
  std::size_t m_restingValueCount = 0;
  OwnedPtr<FrameBlocks[]> m_restingFrames;
  std::size_t m_restingFrameCount = 0;

  // Read by tests as the counters above: script Functions computed inside
  // an expression without an activation (call_frameless).
  uint64_t m_framelessCalls = 0;
  // Computed statements of numbers run on their flat steps (numbers_or_compute).
  uint64_t m_numberStatements = 0;
  // `X = o.M()` statements whose getter method was called without the
  // member's lookup and call steps (own_getter_statement).
  uint64_t m_getterStatements = 0;
};

// The cache lines named above, as offsets in the processor: its IDispatch
// table pointer comes first, then this struct (a test checks that place).
namespace run_state_layout {
constexpr std::size_t kLine = 64;
constexpr std::size_t kStart = sizeof(void*);
constexpr std::size_t at(std::size_t offset) noexcept { return kStart + offset; }
}  // namespace run_state_layout

static_assert(std::is_standard_layout_v<RunState>, "the run's state is a plain struct: offsetof holds on it");
static_assert(offsetof(RunState, m_engine) == 0, "m_engine comes first, so it is released last");
static_assert(run_state_layout::at(offsetof(RunState, m_err)) == 1 * run_state_layout::kLine,
              "line 1 begins with the Err object");
static_assert(run_state_layout::at(offsetof(RunState, scope)) == 2 * run_state_layout::kLine,
              "line 2 begins with the bottom frame");
static_assert(run_state_layout::at(offsetof(RunState, stack)) == 4 * run_state_layout::kLine,
              "line 4 begins with the value stack");
static_assert(run_state_layout::at(offsetof(RunState, m_nativeCalls)) == 5 * run_state_layout::kLine,
              "line 5 holds what no call, New or end reads");
static_assert(run_state_layout::at(offsetof(RunState, pgadim)) == 6 * run_state_layout::kLine,
              "line 6 holds what New and an object's end write");
static_assert(run_state_layout::at(offsetof(RunState, atdim)) == 7 * run_state_layout::kLine,
              "what New, a put, a call and an end touch fits in lines 0-6");
