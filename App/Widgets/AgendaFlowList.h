#pragma once

// The agenda list of the home-screen widgets: a header above planned rows that flow down
// fixed-height columns.
