#pragma once

// The logging category of the model server boundary; off by default
// (QT_LOGGING_RULES="quillmere.model.debug=true" turns it on).

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcModel)
