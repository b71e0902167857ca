#pragma once

// The agenda's geometry as values: the heights of the "Show Earlier" button, of each day's
// section and of each event row, computed from the fonts and the width alone, so the whole
// list is planned without making a widget per row. The view paints and hit-tests through the
// same plan, so the two cannot drift. Lengths are device-independent pixels.

#include "AgendaModel.h"

#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

struct TypeScale;

namespace Agenda {

// Fixed lengths of the layout.
inline constexpr qreal kButtonPadding = 10; // above and below "Show Earlier"
inline constexpr qreal kHeaderSide = 16;    // month header, left and right
inline constexpr qreal kHeaderTop = 18;
inline constexpr qreal kHeaderBottom = 6;
inline constexpr qreal kSectionSide = 12;    // a day's badge and rows, left and right
inline constexpr qreal kSectionVertical = 5; // above and below them
inline constexpr qreal kBadgeWidth = 40;
inline constexpr qreal kBadgeSpacing = 10;  // between the badge and the rows
inline constexpr qreal kDayNumberSide = 34; // the frame (and today's circle) of the number
inline constexpr qreal kWeatherTop = 2;
inline constexpr qreal kRowSpacing = 2;
inline constexpr qreal kNoEventsMinimum = 36;
inline constexpr qreal kDividerInset = 62;
inline constexpr qreal kDividerHeight = 1;
inline constexpr qreal kStripeWidth = 4;
inline constexpr qreal kStripeSpacing = 8; // between the stripe and the texts
inline constexpr qreal kRowVertical = 3;   // inside a row, above and below
inline constexpr qreal kRowTrailing = 6;
inline constexpr qreal kTitleSpacing = 1;   // between the title and the time line
inline constexpr qreal kCaptionSpacing = 6; // between the time and the location
inline constexpr qreal kRowCornerRadius = 6;
inline constexpr int kTitleMaxLines = 2;
inline constexpr qreal kSentinelHeight = 1;
inline constexpr qreal kFootPadding = 16; // around the progress indicator
inline constexpr qreal kSpinnerSide = 20;

// The fonts of the agenda and the line heights that follow from them.
struct Metrics {
    QFont button;    // "Show Earlier"
    QFont header;    // month and year
    QFont weekday;   // in the date badge
    QFont dayNumber; // in the date badge, on other days than today
    QFont todayNumber;
    QFont weather;
    QFont title;
    QFont cancelledTitle; // struck through
    QFont caption;        // time and location
    QFont noEvents;

    qreal buttonHeight = 0;
    qreal headerHeight = 0; // with its padding
    qreal weekdayHeight = 0;
    qreal weatherHeight = 0; // with its padding
    qreal titleHeight = 0;   // one line
    qreal titleLineSpacing = 0;
    qreal captionHeight = 0;
    qreal noEventsHeight = 0;
    qreal footHeight = 0;

    [[nodiscard]] static Metrics from(const TypeScale &type);
    // How many lines an event's title takes in `width`: one when it fits, else the most.
    [[nodiscard]] int titleLines(const QString &title, qreal width) const;
    [[nodiscard]] qreal rowHeight(int titleLines) const;

private:
    QFontMetricsF m_title{QFont()};
};

// One day's section. Row tops are relative to the section's top.
struct SectionPlan {
    qreal top = 0;
    qreal height = 0;
    qreal contentTop = 0; // below the month header, where the badge and the rows start
    qreal badgeHeight = 0;
    QList<qreal> rowTops;
    QList<qreal> rowHeights;
    QList<int> titleLines;
};

// The whole list, top to bottom: the button, the sections in the order of the listed days,
// the sentinel, and the foot with the progress indicator.
struct Plan {
    qreal width = 0;
    qreal buttonHeight = 0;
    QList<SectionPlan> sections;
    qreal sentinelTop = 0;
    qreal footTop = 0;
    qreal height = 0;

    // The section under `y`: the first one above its top, the last one below the sections;
    // nothing without sections.
    [[nodiscard]] std::optional<qsizetype> sectionAt(qreal y) const;
    // The first and past-the-last sections that meet [top, bottom).
    [[nodiscard]] std::pair<qsizetype, qsizetype> sectionsIn(qreal top, qreal bottom) const;
    // Where the parts of a section go, in list coordinates.
    [[nodiscard]] QRectF headerRect(qsizetype section) const;
    [[nodiscard]] QRectF badgeRect(qsizetype section) const;
    [[nodiscard]] QRectF rowsRect(qsizetype section) const;
    [[nodiscard]] QRectF rowRect(qsizetype section, qsizetype row) const;
    [[nodiscard]] qreal dividerY(qsizetype section) const;
    // The section and row at a point; nothing off the rows.
    struct Hit {
        qsizetype section = 0;
        qsizetype row = 0;
    };
    [[nodiscard]] std::optional<Hit> rowAt(const QPointF &point) const;
};

// Lays out the listed days in `width`. `hasWeather` tells whether a day's badge shows weather.
[[nodiscard]] Plan plan(const QList<ListedDay> &days, const Metrics &metrics, qreal width,
                        const std::function<bool(const QDateTime &)> &hasWeather);
// Adds sections for `days`, which follow the planned ones, below them: the list as plan()
// would give it for all the days together, at the cost of the new ones alone.
void extend(Plan &plan, const QList<ListedDay> &days, const Metrics &metrics,
            const std::function<bool(const QDateTime &)> &hasWeather);

} // namespace Agenda
