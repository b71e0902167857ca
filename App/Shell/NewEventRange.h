#pragma once

// A request to open the new-event editor.

#include <QDateTime>
#include <QString>

#include <optional>

struct NewEventRange {
    QDateTime start;
    // Nothing lets the editor choose the end (an hour after the start).
    std::optional<QDateTime> end;

    // "<start>-<end>" in seconds since 1970, each written as the shortest decimal that reads
    // back as the same double, with ".0" for a whole number; the end is 0 when absent
    // ("1773061200.0-0.0"). Requests for equal times have equal identifiers.
    [[nodiscard]] QString id() const;

    friend bool operator==(const NewEventRange &, const NewEventRange &) = default;
};
