#include "IcalHandles.h"

#include <mutex>

namespace caldb::ical {

void ensureInitialized()
{
    static std::once_flag once;
    // The UTC zone getter fills libical's zone table the first time; every "Z" value the
    // parser reads goes through it, so it must have run before two threads parse at once.
    std::call_once(once, [] { (void)icaltimezone_get_utc_timezone(); });
}

} // namespace caldb::ical
