// The COM and Automation header set shared by every deliverable.
#pragma once

#include "kel/types.h"
#include "kel/interfaces.h"
#include "kel/api.h"
#include "kel/locales.h"
#include "kel/wrappers.h"
#include "kel/intrinsics.h"
