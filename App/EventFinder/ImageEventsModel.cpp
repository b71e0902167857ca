#include "ImageEventsModel.h"
