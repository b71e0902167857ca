#pragma once

// The agenda widget in every widget family, and the view that chooses among them.
//
// The home-screen families (small, medium, large) show one agenda flow list under a date
// header, inside the family's margins; the accessory families show their compact views; and
// without calendar access every family shows a note that asks for it. The views are pure
// functions of their inputs: they fetch nothing and keep no state beyond what they show.
// Each lays itself out for the size it is given, shown or not.

#include "AgendaFlowList.h"
#include "AgendaRowView.h"
#include "CalEvent.h"
#include "Weather.h"
#include "WidgetAgenda.h"
#include "WidgetKit/WidgetFamily.h"
#include "WidgetPalette.h"

#include <QDateTime>
#include <QList>
#include <QMargins>
#include <QUrl>
#include <QWidget>

#include <optional>

class InlineAgendaView;
class RectangularAgendaView;

// The date line atop the small and medium widgets: the weekday in red, the date, and today's
// weather at the trailing edge. Of six candidate lines, from the widest weekday and date with
// high and low temperature down to the abbreviated weekday and the day alone without weather,
// it shows the first that fits its width, and the last, cut, when none does.
class TodayHeader : public WidgetPartView {
    Q_OBJECT

public:
    // How much of the weather a candidate line shows.
    enum class WeatherDetail { HighAndLow, HighOnly, SymbolOnly, Hidden };

    // One candidate line's texts and weather.
    struct Line {
        QString weekday; // upper-cased
        QString date;    // upper-cased
        WeatherDetail weather;
    };

    // `size` is the base point size of its font; `spaceBelow` the gap to the rows beneath.
    TodayHeader(const QDateTime &now, const std::optional<DayForecast> &weather, qreal size,
                qreal spaceBelow, QWidget *parent = nullptr);

    static constexpr int kCandidateCount = 6;

    [[nodiscard]] Line candidate(int index) const;
    // The index of the candidate shown at `width`: the first that fits, else the last.
    [[nodiscard]] int chosenCandidate(qreal width) const;
    // The width a candidate needs on one line.
    [[nodiscard]] qreal candidateWidth(int index) const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont textFont() const;
    [[nodiscard]] QFont badgeFont() const;
    [[nodiscard]] qreal lineHeight() const;
    [[nodiscard]] std::optional<QSizeF> badgeSize(WeatherDetail detail) const;

    QString m_wideWeekday;
    QString m_shortWeekday;
    QString m_monthAndDay;
    QString m_day;
    std::optional<DayForecast> m_weather;
    qreal m_size;
    qreal m_spaceBelow;
};

// The date line atop the large widget: the full weekday in red, the full month and day, and
// today's weather with high and low temperature at the trailing edge.
class LargeAgendaHeader : public WidgetPartView {
    Q_OBJECT

public:
    LargeAgendaHeader(const QDateTime &now, const std::optional<DayForecast> &weather, bool standBy,
                      qreal spaceBelow, QWidget *parent = nullptr);

    [[nodiscard]] QString weekday() const { return m_weekday; }
    [[nodiscard]] QString date() const { return m_date; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont textFont() const;
    [[nodiscard]] QFont badgeFont() const;
    [[nodiscard]] qreal baseline() const;
    [[nodiscard]] qreal lineHeight() const;

    QString m_weekday;
    QString m_date;
    std::optional<DayForecast> m_weather;
    bool m_standBy;
    qreal m_spaceBelow;
};

// What a home-screen family fixes: its flow list's options, its header and its margins.
struct HomeAgendaLayout {
    AgendaFlowList::Options list;
    qreal headerSize = 12; // base point size of the date header (the large header has its own)
    qreal spaceBelowHeader = 0.5;
    qreal horizontalMargin = 12;
    qreal topMargin = 9.5;
    qreal bottomMargin = 6;
    bool linksHeader = false;

    [[nodiscard]] static HomeAgendaLayout small(bool standBy);
    [[nodiscard]] static HomeAgendaLayout medium(bool standBy);
    [[nodiscard]] static HomeAgendaLayout large(bool standBy);
};

// The sections every home-screen family shows: today's (its all-day, then its timed events,
// with the empty-today note), then the later days, or the closing note when none follow.
[[nodiscard]] QList<WidgetAgenda::Section> homeScreenSections(const WidgetAgenda &agenda);

// A home-screen family's view: its date header and agenda list inside its margins.
class HomeAgendaView : public QWidget {
    Q_OBJECT

public:
    [[nodiscard]] const WidgetAgenda &agenda() const { return m_list->agenda(); }
    [[nodiscard]] const HomeAgendaLayout &layoutValues() const { return m_layout; }
    [[nodiscard]] bool standBy() const { return m_standBy; }
    [[nodiscard]] AgendaFlowList *list() const { return m_list; }

    void setTypeSize(DynamicTypeSize size);
    void setRenderingMode(WidgetRenderingMode mode);
    void setRedacted(bool redacted);

    // A linked row's or the linked header's day, else widgetURL().
    [[nodiscard]] QUrl linkAt(const QPoint &position) const;
    // Today's day link.
    [[nodiscard]] QUrl widgetURL() const;

    // Places the list for the current size, when not done yet for it.
    void layoutNow();

protected:
    HomeAgendaView(const WidgetAgenda &agenda, const HomeAgendaLayout &layout, bool standBy,
                   QWidget *header, QWidget *parent);

    void resizeEvent(QResizeEvent *event) override;

    [[nodiscard]] WidgetRenderingMode renderingMode() const { return m_renderingMode; }

private:
    HomeAgendaLayout m_layout;
    bool m_standBy;
    AgendaFlowList *m_list;
    WidgetRenderingMode m_renderingMode = WidgetRenderingMode::FullColor;
};

class SmallAgendaView : public HomeAgendaView {
    Q_OBJECT

public:
    SmallAgendaView(const WidgetAgenda &agenda, const std::optional<DayForecast> &weather,
                    bool standBy, QWidget *parent = nullptr);
};

// Two columns with a faint hairline between them.
class MediumAgendaView : public HomeAgendaView {
    Q_OBJECT

public:
    MediumAgendaView(const WidgetAgenda &agenda, const std::optional<DayForecast> &weather,
                     bool standBy, QWidget *parent = nullptr);

    static constexpr qreal kHairlineWidth = 0.5;
    // Where the hairline goes: centred on the list, as tall as it.
    [[nodiscard]] QRectF hairline() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class LargeAgendaView : public HomeAgendaView {
    Q_OBJECT

public:
    LargeAgendaView(const WidgetAgenda &agenda, const std::optional<DayForecast> &weather,
                    bool standBy, QWidget *parent = nullptr);
};

// What a widget shows without calendar access: the app's name and a line that asks for
// access on the lock screen, a single line inline, and elsewhere a symbol over that request,
// centred.
class NoAccessWidgetView : public QWidget {
    Q_OBJECT

public:
    explicit NoAccessWidgetView(WidgetFamily family, QWidget *parent = nullptr);

    [[nodiscard]] WidgetFamily family() const { return m_family; }
    // The texts shown, top to bottom.
    [[nodiscard]] QStringList texts() const;
    static constexpr const char16_t *kSymbol = u"calendar.badge.exclamationmark";

    void setRenderingMode(WidgetRenderingMode mode);
    void setRedacted(bool redacted);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintRectangular(QPainter &painter) const;
    void paintInline(QPainter &painter) const;
    void paintCentred(QPainter &painter) const;

    WidgetFamily m_family;
    WidgetRenderingMode m_renderingMode = WidgetRenderingMode::FullColor;
    bool m_redacted = false;
};

// The whole agenda widget for one family: the no-access view without calendar access, else the
// family's agenda view over `events` as they stand at `now`. It lays itself out for the size it
// is given, shown or not, so a host can render it into an image right after resizing it.
class QuillmereWidgetContent : public QWidget {
    Q_OBJECT

public:
    QuillmereWidgetContent(WidgetFamily family, const QDateTime &now, const QList<CalEvent> &events,
                           bool hasAccess, const std::optional<DayForecast> &weather, bool standBy,
                           QWidget *parent = nullptr);

    [[nodiscard]] WidgetFamily family() const { return m_family; }

    // What the host sets: the reader's text size, how it renders colours, and whether it
    // shows the placeholder look (texts as rounded bars) while the real content is not ready.
    void setTypeSize(DynamicTypeSize size);
    void setRenderingMode(WidgetRenderingMode mode);
    void setRedacted(bool redacted);

    // The day link opened by a click at `position`: a linked row's or header's, else the
    // widget's own.
    [[nodiscard]] QUrl linkAt(const QPoint &position) const;
    // The link opened by a click outside every link: today's day link for the home-screen
    // families, the next timed event's day for the rectangular one, none inline or without
    // access.
    [[nodiscard]] QUrl widgetURL() const;

    // The view chosen for the family; exactly one of these is set.
    [[nodiscard]] HomeAgendaView *homeView() const { return m_home; }
    [[nodiscard]] RectangularAgendaView *rectangularView() const { return m_rectangular; }
    [[nodiscard]] InlineAgendaView *inlineView() const { return m_inline; }
    [[nodiscard]] NoAccessWidgetView *noAccessView() const { return m_noAccess; }

    // Places the chosen view and its rows for the current size, when not done yet for it.
    // Rendering, linkAt() and a resize event do it; a host that reads the children right
    // after resizing a widget that is not shown calls it first.
    void layoutNow() const;

Q_SIGNALS:
    // A click opened a link (never an empty one).
    void linkActivated(const QUrl &link);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    [[nodiscard]] QWidget *chosenView() const;

    WidgetFamily m_family;
    QDateTime m_now;
    HomeAgendaView *m_home = nullptr;
    RectangularAgendaView *m_rectangular = nullptr;
    InlineAgendaView *m_inline = nullptr;
    NoAccessWidgetView *m_noAccess = nullptr;
};
