#pragma once

// The two accessory widgets, which show no agenda list: the rectangular one shows the next
// timed event with a detail line and as many of the following events as fit its height; the
// inline one a single line about the next timed event. Both read days in the agenda's zone
// and compare against the agenda's `now`.

#include "CalEvent.h"
#include "WidgetAgenda.h"
#include "WidgetPalette.h"

#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <optional>

class RectangularAgendaView : public QWidget {
    Q_OBJECT

public:
    explicit RectangularAgendaView(WidgetAgenda agenda, QWidget *parent = nullptr);

    [[nodiscard]] const WidgetAgenda &agenda() const { return m_agenda; }
    [[nodiscard]] DynamicTypeSize typeSize() const { return m_typeSize; }
    void setTypeSize(DynamicTypeSize size);
    // The placeholder look: texts as faint rounded bars.
    [[nodiscard]] bool isRedacted() const { return m_redacted; }
    void setRedacted(bool redacted);

    // "Tomorrow" for an event that starts tomorrow, the abbreviated weekday for one on a later
    // day; none for one that started already or starts today.
    [[nodiscard]] std::optional<QString> dayPrefix(const CalEvent &event) const;
    // The second line of the first event: "Until <end>" while it runs, else "<prefix> <start>"
    // or the compact range; then " · <location>" when it has one.
    [[nodiscard]] QString detail(const CalEvent &event) const;
    // The time of a following event: the compact start, after the prefix's first three
    // characters when it has one ("Tom 9a").
    [[nodiscard]] QString shortTime(const CalEvent &event) const;

    // The next timed events the widget considers: at most the first four.
    [[nodiscard]] QList<CalEvent> events() const;
    // How many events follow the first at `height`: the most that fit, or none.
    [[nodiscard]] int followingCount(qreal height) const;
    // The lines shown at `height`, top to bottom; a following event's line is its time, a
    // blank and its title.
    [[nodiscard]] QStringList lines(qreal height) const;

    // The day the widget opens: the day of the later of now and the first event's start, or
    // today without an event.
    [[nodiscard]] QUrl link() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Metrics;
    [[nodiscard]] Metrics metrics() const;
    [[nodiscard]] bool startsOnNowsDay(const CalEvent &event) const;
    [[nodiscard]] bool isUnderWay(const CalEvent &event) const;
    void updateAccessibleName();

    WidgetAgenda m_agenda;
    DynamicTypeSize m_typeSize = DynamicTypeSize::Large;
    bool m_redacted = false;
};

// One line of text about the next timed event, in the host's font and colour.
class InlineAgendaView : public QLabel {
    Q_OBJECT

public:
    explicit InlineAgendaView(const WidgetAgenda &agenda, QWidget *parent = nullptr);

    // "Now <title>" while it runs, "<time> <title>" today, "<weekday> <time> <title>" on a
    // later day; "No upcoming events" without one.
    [[nodiscard]] static QString text(const WidgetAgenda &agenda);

    // The placeholder look: the line as a faint rounded bar.
    [[nodiscard]] bool isRedacted() const { return m_redacted; }
    void setRedacted(bool redacted);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_redacted = false;
};
