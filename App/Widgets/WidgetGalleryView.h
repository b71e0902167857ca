#pragma once

// The in-app widget gallery: the agenda widget's views at a phone's widget sizes.
