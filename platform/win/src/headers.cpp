// Keeps every public header compiling on its own.
#include "win/windows.h"
