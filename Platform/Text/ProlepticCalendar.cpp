#include "ProlepticCalendar.h"

#include <unicode/gregocal.h>

namespace ProlepticCalendar {
namespace {

// The earliest instant ICU's calendars handle: a change to the Gregorian calendar then
// leaves every later day Gregorian.
constexpr UDate kEarliestInstant = -184303902528000000.0;

} // namespace

std::unique_ptr<icu::Calendar> from(const icu::Calendar *calendar)
{
    if (!calendar)
        return nullptr;
    std::unique_ptr<icu::Calendar> copy(calendar->clone());
    if (auto *gregorian = dynamic_cast<icu::GregorianCalendar *>(copy.get())) {
        UErrorCode status = U_ZERO_ERROR;
        gregorian->setGregorianChange(kEarliestInstant, status);
    }
    return copy;
}

void apply(icu::DateFormat &format)
{
    if (std::unique_ptr<icu::Calendar> calendar = from(format.getCalendar()))
        format.adoptCalendar(calendar.release());
}

} // namespace ProlepticCalendar
