// The run-time errors the engine raises itself that no COM status names: an
// HRESULT of the control facility whose low word is the script's error
// number, so that an instruction, a built-in or a member call can hand one
// back like any failure and the throw modes report its number and text
// (run_loop.cpp). All of them can be trapped with On Error.
#pragma once

#include "kel.h"

// 7 "Out of memory": an array above the element limit or nested too deep.
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x800A0007u);
// 9 "Subscript out of range": a subscript outside its dimension, the wrong
// number of subscripts, a ReDim bound below -1.
constexpr HRESULT kSubscriptOutOfRange = static_cast<HRESULT>(0x800A0009u);
// 10 "This array is fixed or temporarily locked": ReDim of an array a For
// Each walks.
constexpr HRESULT kArrayLocked = static_cast<HRESULT>(0x800A000Au);
// 451 "Object not a collection": For Each over a value that cannot be walked.
constexpr HRESULT kNotACollection = static_cast<HRESULT>(0x800A01C3u);
// 94 "Invalid use of Null": Null where a number is needed (a loop's bound,
// CBool).
constexpr HRESULT kInvalidUseOfNull = static_cast<HRESULT>(0x800A005Eu);
// 424 "Object required": Set of a value that is no object (`Set x = 5`).
constexpr HRESULT kObjectRequired = static_cast<HRESULT>(0x800A01A8u);
// 438 "Object doesn't support this property or method": an assignment
// without Set of an object that has no default value (`x = New C`).
constexpr HRESULT kNoDefaultValue = static_cast<HRESULT>(0x800A01B6u);
// 450 "Wrong number of arguments or invalid property assignment": a script
// procedure called with more arguments than it has parameters.
constexpr HRESULT kWrongArgumentCount = static_cast<HRESULT>(0x800A01C2u);
// 5 "Invalid procedure call or argument": GetRef of a name no procedure has.
constexpr HRESULT kInvalidProcedureCall = static_cast<HRESULT>(0x800A0005u);
