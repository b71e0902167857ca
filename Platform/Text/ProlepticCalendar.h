#pragma once

// ICU's Gregorian calendar switches to the Julian calendar before 15 October 1582, while
// every day the application counts (QDate, day keys, day links) is a proleptic Gregorian day.
// Every ICU date formatter counts in the proleptic calendar instead, so that a text names the
// same date as the day it stands for (10 March 1500 reads "March 10, 1500", not "March 1").

#include <unicode/calendar.h>
#include <unicode/datefmt.h>

#include <memory>

namespace ProlepticCalendar {

// A copy of `calendar` that never switches to the Julian calendar: its type (Gregorian, or
// one built on it such as the Buddhist or the Japanese calendar), zone and week stay. A
// calendar with another reckoning of its own (Hebrew, Islamic) is copied unchanged. Null for
// null.
[[nodiscard]] std::unique_ptr<icu::Calendar> from(const icu::Calendar *calendar);

// Makes `format` count in the proleptic calendar: call it right after making a formatter.
void apply(icu::DateFormat &format);

} // namespace ProlepticCalendar
