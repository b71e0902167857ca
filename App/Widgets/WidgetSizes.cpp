#include "WidgetSizes.h"
