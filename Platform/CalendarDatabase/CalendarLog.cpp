#include "CalendarLog.h"

// Its lines are informational, so a normal run prints none of them.
Q_LOGGING_CATEGORY(lcCalendarDatabase, "quillmere.caldb", QtWarningMsg)
