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
