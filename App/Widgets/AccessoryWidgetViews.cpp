#include "AccessoryWidgetViews.h"
