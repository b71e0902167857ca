#include "AgendaRowView.h"
