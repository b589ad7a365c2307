// Follows a tag's parameters into a value and turns the result into text.
#pragma once

#include <string>
#include <vector>

#include "kel.h"

namespace plix {

// For each parameter in order: an element of an array of VARIANTs by number,
// the object's default member with the parameter as key, or (when the object
// has no default member) the object's member of that name. Then the value
// becomes text in place; when that fails and `null_is_empty` is set, an empty
// text and S_OK. The first failure ends the navigation.
HRESULT ResolveTagValue(VARIANT& value, const std::vector<std::wstring>& params, bool null_is_empty);

}  // namespace plix
