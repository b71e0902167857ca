#pragma once

// The logging category of the calendar database: a line for each item file skipped or cut
// short and each save or removal refused, naming files only, never what an event says. Off
// by default (QT_LOGGING_RULES="quillmere.caldb=true" turns it on).

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCalendarDatabase)
