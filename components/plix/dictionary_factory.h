// Creates the dictionary component that holds View, Include and the Bag.
#pragma once

#include "kel.h"
#include "kel/dictionary_stream.h"

namespace plix {

// As CoCreateInstance would (in-process, the dictionary interface), but
// through the library's class factory kept after the first creation: a page
// makes two dictionaries per Process, and loading the library by name each
// time resolves its path on the file system again.
HRESULT create_dictionary(IDictionaryObject** out);

}  // namespace plix
