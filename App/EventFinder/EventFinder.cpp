#include "EventFinder.h"

void EventFinder::Engine::share() {}

AppleIntelligence::Status AppleIntelligence::status() { return {}; }
AppleIntelligence::Status AppleIntelligence::checkedStatus() { return {}; }

QString EventPrompt::instructions(const QDateTime &, const QTimeZone &) { return {}; }

OnDeviceModel::Result OnDeviceModel::events(const QString &, const QString &, std::stop_token)
{
    return {};
}
QString OnDeviceModel::describe(const Error &) { return {}; }
void OnDeviceModel::prewarm() {}
