#include "WidgetPalette.h"
