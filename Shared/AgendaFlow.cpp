#include "AgendaFlow.h"
