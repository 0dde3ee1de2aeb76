#pragma once
// The suspend built-in. Its handler is declared with the list of built-ins.
#include "base/builtin_names.h"
