#include "WidgetGalleryData.h"
