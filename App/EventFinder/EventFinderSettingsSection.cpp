#include "EventFinderSettingsSection.h"

EventFinderSettingsSection::EventFinderSettingsSection(QWidget *parent) : QWidget(parent) {}
