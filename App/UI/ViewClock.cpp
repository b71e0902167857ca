/*
 * One clock reads the time at each call, the other returns the instant it captured.
 */
#include "ViewClock.h"

ViewClock systemClock()
{
    return [] { return QDateTime::currentDateTime(); };
}

ViewClock fixedClock(const QDateTime &instant)
{
    return [instant] { return instant; };
}
