// Whole numbers from doubles, as CInt, CLng, CByte and "\" make them.
#pragma once

#include "kel/rounding.h"

using kel::round_half_even;
