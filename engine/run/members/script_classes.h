// CProcessor members defined in script_classes.cpp: script objects: New, Me, GetRef, class instances and their
// shells. A part of the class body: processor.h includes it inside CProcessor.

// Makes a script object (an instance, a closure, the object of GetRef) of
// `program` for `creator`: a shell an earlier object of the same engine left
// behind is filled when there is one, so an object costs no allocation once
// the page has made as many before.
static CProcessor* make_script_object(CProcessor* creator, CProgram* program);
// Its making once the object's bytes are charged to the run. Inline in
// script_classes.cpp, its only user.
static inline CProcessor* make_charged_object(CProcessor* creator, CProgram* program);
// The last release of a processor: destroys it, or (a script object dying
// on its engine's thread) runs what its destruction runs and leaves the
// emptied shell with the engine.
static void finish(void* object) noexcept;
inline bool keep_as_spare() noexcept;
// Both ends of a script object: Class_Terminate run (an instance still
// marked as one), then what it holds besides its stacks' storage released
// (an engine's Err record with it; a script object's is its engine's).
void run_terminate() noexcept;
void release_holdings(bool lists = true) noexcept;
// Its steps but the library's release (a kept shell keeps the engine's
// library), inlined where a page's end passes once per object. Defined in
// script_classes.cpp, its only user: a caller elsewhere would not link.
inline void let_go_holdings(bool lists) noexcept;
bool word_getref(CodeEntry& e);
bool word_me(CodeEntry& e);
bool word_new(CodeEntry& e);
bool name_closure(CodeEntry& e);
bool name_class(CodeEntry& e);
bool name_classfactory(CodeEntry& e);
bool INST_op_getref(VARIANT* e);
bool INST_stmt_new(VARIANT* e);
// Binds a new or reused script object to its engine and program (what the
// object constructor does after the stacks are reserved). Inline in
// script_classes.cpp, its only user: New passes here once per object.
inline void bind_object(CProcessor* creator, CProgram* program);
