#include "AgendaFlowList.h"
