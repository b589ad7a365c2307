// Keeps C++ exceptions inside the engine: every COM method and entry point runs
// its body through com_guard, which turns an escaping exception into an HRESULT.
#pragma once

#include "kel/com_guard.h"
