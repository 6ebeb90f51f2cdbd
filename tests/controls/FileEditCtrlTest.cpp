#include "controls/FileEditCtrl.h"
