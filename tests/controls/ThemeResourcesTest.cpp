#include "controls/ThemeResources.h"
