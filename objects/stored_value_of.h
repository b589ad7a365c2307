// What a write of Session or Application (and their Contents) stores.
#pragma once

#include "kel.h"
#include "runtime/stored_value.h"

namespace ombrisa {

// A text or a plain scalar as given, with its text form beside it. An object
// assigned without Set is stored as its default value, never as the object,
// which dies with its run. A value without a text form (an array, an object
// without a default value) fails as its text conversion fails.
HRESULT stored_value_of(const VARIANT* value, StoredValue& out);

// The stored value for a script: the scalar, or the text as a new string.
HRESULT stored_value_to_variant(const StoredValue& value, VARIANT* out);

}  // namespace ombrisa
