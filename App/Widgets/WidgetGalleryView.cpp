#include "WidgetGalleryView.h"
