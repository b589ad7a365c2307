// Link: binds what resolution left of a unit tree's names against the
// environment of the processor that will run it, once the tree has its
// plans (made at its first link). Programs are linked for every run, so
// link only binds, marks and settles: the plans it reads are made once.
#pragma once

#include <string>
#include <vector>

#include "engine/base/name_map.h"
#include "engine/front/program.h"
#include "kel.h"

// What a name may bind to beyond the program tree.
struct LinkEnvironment {
  NameMap<_variant_t>* items = nullptr;                    // the engine's named items (null: none)
  const std::vector<std::wstring>* globalItems = nullptr;  // items whose members are global names
  IDispatch* library = nullptr;                            // the built-in library (null: none)
  IDispatch* parent = nullptr;                             // the processor that made the linking one (null: none)
};

// Makes the tree's plans when it has none, binds its names, then settles
// what only the whole linked tree tells (which procedures have native code).
void link_program(CProgram& program, const LinkEnvironment& env);
