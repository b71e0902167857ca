/*
 * Measures, paints and describes one agenda row, whose kind is a variant of header, all-day event,
 * timed event, note, "+N more" or day summary. measure, texts and paintEvent each visit that
 * variant, and the painters in the unnamed namespace draw one kind apiece from a shared
 * PaintContext. Measuring and painting build their fonts from the same style and text size and use
 * the same paddings, so a change to a row's geometry has to be made in both. measure needs no
 * widget, which lets a caller reserve heights before it makes any view. CalendarBar draws the
 * coloured bar at the left of event rows.
 */
#include "AgendaRowView.h"

#include "Appearance/Appearance.h"
#include "BarberPole.h"
#include "Formatting.h"
#include "WidgetAgenda.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimeZone>
#include <QtMath>

#include <algorithm>
#include <utility>

namespace {

// Free functions have no class context for translation, so it is named here; the strings are
// looked up under "AgendaRowView".
QString tr(const char *text)
{
    return QCoreApplication::translate("AgendaRowView", text);
}

// Joins several lambdas into one visitor by inheriting their call operators. std::visit then picks
// by the kind's type, and a kind without a matching lambda does not compile.
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};

constexpr qreal kItemSpacing = 4; // between the items of header, summary and title rows
constexpr qreal kHairline = 0.5;  // the rule of headers and day summaries
constexpr qreal kHairlineOpacity = 0.35;
constexpr qreal kTrailingPadding = 4; // after an all-day title
constexpr qreal kCornerRadius = 3;    // of the all-day tint and the ongoing highlight
constexpr qreal kSmallestTimeScale = 0.8;
constexpr int kNoteLines = 2;

// The fonts of one style at one text size.
struct RowFonts {
    // The footer is half a point above the header before scaling, so a header of 11 gives 11.5.
    // The title is kept as a point size only, because its weight and strike-out depend on the
    // event.
    RowFonts(const AgendaRowStyle &style, DynamicTypeSize size)
        : header(scaled(style.header, size, QFont::Bold))
        , footer(scaled(style.header + 0.5, size, QFont::DemiBold))
        , allDay(scaled(style.allDay, size, QFont::DemiBold))
        , note(scaled(style.note, size, QFont::Normal))
        , time(scaled(style.time, size, QFont::Medium))
        , location(scaled(style.time, size, QFont::Normal))
        , titlePoints(WidgetTypeScale::scaled(style.title, size))
    {}

    [[nodiscard]] QFont title(bool ongoing, bool canceled) const
    {
        QFont font = WidgetTypeScale::font(titlePoints, ongoing ? QFont::DemiBold : QFont::Medium);
        font.setStrikeOut(canceled);
        return font;
    }

    QFont header;
    QFont footer; // "+N more" and day summary counts
    QFont allDay;
    QFont note;
    QFont time;
    QFont location;
    qreal titlePoints;

private:
    static QFont scaled(qreal base, DynamicTypeSize size, QFont::Weight weight)
    {
        return WidgetTypeScale::font(WidgetTypeScale::scaled(base, size), weight);
    }
};

qreal lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

qreal textWidth(const QFont &font, const QString &text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// The lines of a note wrapped to `width`, at most kNoteLines of them; `cut` when text is left.
struct NoteLines {
    QList<QString> lines;
    bool cut = false;
};

// Lays the text out line by line until the text ends or a line beyond kNoteLines turns up.
// measure, paintNote and noteLines share it, so they agree on the number of lines for the same
// width.
NoteLines wrapNote(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks between words, and inside a word only when it is wider than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    NoteLines result;
    int lastStart = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A zero or negative width still gets one pixel, so layout goes on with a usable line
        // width.
        line.setLineWidth(std::max<qreal>(width, 1));
        // A third valid line proves that text is left over. Leaving before lastStart is updated
        // keeps it at the second line, whose text up to the end of the note is then elided into
        // that line.
        if (result.lines.size() == kNoteLines) {
            result.cut = true;
            break;
        }
        lastStart = line.textStart();
        // A wrapped line keeps the space it broke at; without it the line fits its width.
        QString shown = text.mid(line.textStart(), line.textLength());
        while (!shown.isEmpty() && shown.back().isSpace())
            shown.chop(1);
        result.lines.append(shown);
    }
    layout.endLayout();
    // The last line shown carries the rest of the text, cut with an ellipsis.
    if (result.cut)
        result.lines.last() =
            QFontMetricsF(font).elidedText(text.mid(lastStart), Qt::ElideRight, width);
    return result;
}

// Goes through QLocale because capitals can depend on the language, such as the dotted capital of
// "i" in Turkish.
QString upper(const QString &text)
{
    return QLocale().toUpper(text);
}

QString moreText(int count)
{
    return tr("+%1 more").arg(count);
}

// Anything but 1 takes the plural form, so 0 reads "0 events".
QString eventCountText(int count)
{
    return count == 1 ? tr("1 event") : tr("%1 events").arg(count);
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// The colour of an event's first calendar; none for an event without calendars.
std::optional<QColor> eventColor(const CalEvent &event)
{
    if (event.calendars.isEmpty())
        return std::nullopt;
    return event.calendars.constFirst().rgb.toColor();
}

void drawHairline(QPainter &painter, qreal left, qreal right, qreal centreY, const QColor &color)
{
    // Callers pass whatever room the texts left, which can be empty or negative; then there is no
    // rule.
    if (right <= left)
        return;
    painter.fillRect(QRectF(left, centreY - kHairline / 2, right - left, kHairline),
                     withOpacity(color, kHairlineOpacity));
}

// What painting a row needs besides the row itself.
struct PaintContext {
    // The references point at objects of the running paintEvent, so a context must not be kept
    // beyond that call.
    QPainter &painter;
    QRectF rect;
    const AgendaRowStyle &style;
    const RowFonts &fonts;
    const SemanticColors &colors;
    WidgetRenderingMode mode;
    bool redacted; // texts show as placeholder bars

    [[nodiscard]] QColor primary() const
    {
        return WidgetPalette::rendered(colors.label, mode, false, colors);
    }
    [[nodiscard]] QColor secondary() const
    {
        return WidgetPalette::rendered(colors.secondaryLabel, mode, false, colors);
    }
    // Where content starts after the calendar bar and its gap; "+N more" uses it too, and so lines
    // up with the times of the events.
    [[nodiscard]] qreal contentLeft() const { return rect.left() + style.barWidth + style.gap; }
};

// Draws `text` on one line in `rect`, vertically centred, cut with an ellipsis to fit; as a
// placeholder bar when the row is redacted.
void drawLine(const PaintContext &context, const QRectF &rect, const QFont &font,
              const QColor &color, const QString &text)
{
    // Callers rely on this to drop a text for which no room is left, for example a location after
    // a title that fills the row.
    if (rect.width() <= 0)
        return;
    if (context.redacted) {
        WidgetPlaceholder::paint(context.painter, rect, font, text, context.colors);
        return;
    }
    QPainter &painter = context.painter;
    painter.setFont(font);
    painter.setPen(color);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void paintHeader(const PaintContext &context, const AgendaRow::Header &header)
{
    // Skips the same spacing + 1 that measure adds on top, which leaves exactly the text's line
    // height for centring.
    const QRectF line = context.rect.adjusted(0, context.style.spacing + 1, 0, 0);
    const QString text = upper(header.label);
    // Capped at the line's width: a label that is too long gets elided, and the rule after it has
    // no length and is left out.
    const qreal textEnd =
        line.left() + std::min(textWidth(context.fonts.header, text), line.width());
    drawLine(context, QRectF(line.left(), line.top(), textEnd - line.left(), line.height()),
             context.fonts.header, context.secondary(), text);
    drawHairline(context.painter, textEnd + kItemSpacing, line.right(), line.center().y(),
                 context.secondary());
}

void paintDaySummary(const PaintContext &context, const AgendaRow::DaySummary &summary)
{
    const QRectF line = context.rect.adjusted(0, context.style.spacing + 1, 0, 0);
    const QString label = upper(summary.label);
    const QString count = eventCountText(summary.count);
    // The label takes its width first, then the count; the rule gets what is left.
    const qreal labelWidth = std::min(textWidth(context.fonts.header, label), line.width());
    // Keeps a gap on both sides of the rule. With a line of 100 and a label of 60, the count may
    // take 100 - 60 - 8 = 32; if it needs all of that, the rule would run from 64 to 64 and is not
    // drawn.
    const qreal countRoom = std::max<qreal>(line.width() - labelWidth - 2 * kItemSpacing, 0);
    const qreal countWidth = std::min(textWidth(context.fonts.footer, count), countRoom);
    const QColor color = context.secondary();
    drawLine(context, QRectF(line.left(), line.top(), labelWidth, line.height()),
             context.fonts.header, color, label);
    drawLine(context, QRectF(line.right() - countWidth, line.top(), countWidth, line.height()),
             context.fonts.footer, color, count);
    drawHairline(context.painter, line.left() + labelWidth + kItemSpacing,
                 line.right() - countWidth - kItemSpacing, line.center().y(), color);
}

void paintTint(const PaintContext &context, const CalEvent &event, const QRectF &rect,
               qreal fullColorOpacity)
{
    const std::optional<QColor> color = eventColor(event);
    if (!color)
        return;
    // The caller's opacity applies in full colour only; the other modes use one fixed value for
    // all-day and ongoing rows alike.
    const qreal opacity = context.mode == WidgetRenderingMode::FullColor ? fullColorOpacity : 0.12;
    QPainterPath path;
    path.addRoundedRect(rect, kCornerRadius, kCornerRadius);
    context.painter.fillPath(
        path,
        withOpacity(WidgetPalette::rendered(*color, context.mode, false, context.colors), opacity));
}

void paintBar(const PaintContext &context, const CalEvent &event)
{
    // The bar spans the row's full height, row padding included. Without calendars nothing is
    // drawn, but the text keeps its indent.
    const QRectF bar(context.rect.left(), context.rect.top(), context.style.barWidth,
                     context.rect.height());
    CalendarBar{event.calendars, event.isTentative}.paint(context.painter, bar, context.mode,
                                                          context.colors);
}

void paintAllDay(const PaintContext &context, const AgendaRow::AllDay &row)
{
    // Tint, then bar, then text: each is painted over the one before.
    paintTint(context, row.event, context.rect, 0.22);
    paintBar(context, row.event);
    QFont font = context.fonts.allDay;
    font.setStrikeOut(row.event.isCanceled);
    const QRectF text =
        context.rect.adjusted(context.style.barWidth + context.style.gap, 0, -kTrailingPadding, 0);
    drawLine(context, text, font, context.primary(), row.event.title);
}

// Works from left to right with `x` as the running edge: bar, time column, title, then the
// location. The title has first claim on the room after the time, and the location gets only what
// remains.
void paintTimedEvent(const PaintContext &context, const AgendaRow::Event &row, bool twelveHour)
{
    const CalEvent &event = row.event;
    if (row.ongoing)
        paintTint(context, event, context.rect, 0.18);
    paintBar(context, event);

    const AgendaRowStyle &style = context.style;
    const QRectF line = context.rect.adjusted(0, style.rowPadding, 0, -style.rowPadding);
    qreal x = context.contentLeft();

    // The time column: as wide as its template; a longer text shrinks to 80% before it widens
    // the column.
    QFont timeFont = context.fonts.time;
    // The heavier weight can make the time wider than the template, which is measured in the
    // normal weight so that ongoing and other rows start with the same column width.
    if (row.ongoing)
        timeFont.setWeight(QFont::DemiBold);
    const QString time = AgendaRowView::timeText(event, row.ongoing, style);
    const qreal templateWidth =
        textWidth(context.fonts.time, AgendaRowView::timeTemplate(style, twelveHour));
    const qreal natural = textWidth(timeFont, time);
    if (natural > templateWidth && natural > 0) {
        // With a template of 45, a text of 50 shrinks to 0.9 and fits. A text of 60 would need
        // 0.75, is held at 0.8 and comes out near 48, so the column grows to about 48.
        const qreal scale = std::max(kSmallestTimeScale, templateWidth / natural);
        timeFont.setPointSizeF(timeFont.pointSizeF() * scale);
    }
    // Measured again after shrinking, because the smallest scale may still leave the text wider
    // than the template.
    const qreal columnWidth = std::max(templateWidth, textWidth(timeFont, time));
    const QColor timeColor =
        row.ongoing ? WidgetPalette::rendered(WidgetPalette::today(context.colors, context.mode),
                                              context.mode, true, context.colors)
                    : context.secondary();
    drawLine(context, QRectF(x, line.top(), columnWidth, line.height()), timeFont, timeColor, time);
    x += columnWidth + style.gap;

    // The title first, then the location in what is left.
    const qreal room = std::max<qreal>(context.rect.right() - x, 0);
    const QFont titleFont = context.fonts.title(row.ongoing, event.isCanceled);
    const qreal titleWidth = std::min(textWidth(titleFont, event.title), room);
    // Tentative and cancelled events both get the secondary colour; the strike-out, set in the
    // title font, marks cancelled ones only.
    const bool muted = event.isTentative || event.isCanceled;
    drawLine(context, QRectF(x, line.top(), titleWidth, line.height()), titleFont,
             muted ? context.secondary() : context.primary(), event.title);
    if (style.detailed && event.location) {
        // When the title takes all the room, this lies kItemSpacing beyond the right edge, the
        // width becomes -4 and drawLine skips the location.
        const qreal locationLeft = x + titleWidth + kItemSpacing;
        drawLine(
            context,
            QRectF(locationLeft, line.top(), context.rect.right() - locationLeft, line.height()),
            context.fonts.location, context.secondary(), *event.location);
    }
}

void paintNote(const PaintContext &context, const AgendaRow::Note &note)
{
    const QRectF area = context.rect.adjusted(0, context.style.rowPadding, 0, 0);
    // Wraps afresh at the row's current width. Only the top is inset here; the matching bottom
    // padding is simply left empty below the last line.
    const NoteLines wrapped = wrapNote(note.text, context.fonts.note, area.width());
    const qreal height = lineHeight(context.fonts.note);
    for (qsizetype i = 0; i < wrapped.lines.size(); ++i) {
        drawLine(context, QRectF(area.left(), area.top() + i * height, area.width(), height),
                 context.fonts.note, context.secondary(), wrapped.lines[i]);
    }
}

void paintMore(const PaintContext &context, const AgendaRow::More &more)
{
    // Moves only the left edge, by the bar's width plus the gap, although this row has no bar.
    drawLine(context, context.rect.adjusted(context.contentLeft() - context.rect.left(), 0, 0, 0),
             context.fonts.footer, context.secondary(), moreText(more.count));
}

} // namespace

// The values are matched by position, not by name, so reordering the style's members would
// silently change them. No stand-by value is smaller than its normal counterpart, here and in
// large().
AgendaRowStyle AgendaRowStyle::smallAndMedium(bool standBy)
{
    if (standBy)
        return {13, 11.5, 12, 10, 12, 3.5, 5, 0, 2, false};
    return {11, 10, 10.5, 9, 10.5, 3, 4, 0, 1.5, false};
}

AgendaRowStyle AgendaRowStyle::large(bool standBy)
{
    if (standBy)
        return {14, 12, 13, 11, 13, 4, 6, 1, 2, true};
    return {12.5, 11, 11.5, 10, 12, 3.5, 6, 1, 1.5, true};
}

// The height-for-width policy makes Qt layouts ask heightForWidth, which notes need because their
// height depends on wrapping. The accessible name comes last, as it is built from the row and the
// style.
AgendaRowView::AgendaRowView(AgendaRow row, const AgendaRowStyle &style, QWidget *parent)
    : WidgetPartView(parent)
    , m_row(std::move(row))
    , m_style(style)
{
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    updateAccessibleName();
}

QUrl AgendaRowView::link() const
{
    return DeepLink::day(m_row.day);
}

// Returns a fractional height. Of the row kinds, only a note depends on `width`; the others take
// one line whatever the width and elide their text when painted.
qreal AgendaRowView::measure(const AgendaRow &row, const AgendaRowStyle &style,
                             DynamicTypeSize typeSize, qreal width)
{
    const RowFonts fonts(style, typeSize);
    return std::visit(
        Overloaded{
            [&](const AgendaRow::Header &) { return style.spacing + 1 + lineHeight(fonts.header); },
            [&](const AgendaRow::AllDay &) {
                // One more unit than the row padding above and below, so that the tint reaches
                // past the text: a line of 14 with a padding of 1 gives 14 + 2 * 2 = 18.
                return lineHeight(fonts.allDay) + 2 * (style.rowPadding + 1);
            },
            [&](const AgendaRow::Event &event) {
                // The tallest font on the line sets the height. Cancelled is passed as false
                // because striking out does not change a font's height.
                qreal height =
                    std::max(lineHeight(fonts.time), lineHeight(fonts.title(event.ongoing, false)));
                if (style.detailed && event.event.location)
                    height = std::max(height, lineHeight(fonts.location));
                return height + 2 * style.rowPadding;
            },
            [&](const AgendaRow::Note &note) {
                // Counted as at least one line, so a note never collapses to its padding.
                const qsizetype lines = wrapNote(note.text, fonts.note, width).lines.size();
                return qreal(std::max<qsizetype>(lines, 1)) * lineHeight(fonts.note)
                       + 2 * style.rowPadding;
            },
            [&](const AgendaRow::More &) { return lineHeight(fonts.footer); },
            [&](const AgendaRow::DaySummary &) {
                return style.spacing + 1
                       + std::max(lineHeight(fonts.header), lineHeight(fonts.footer));
            },
        },
        row.kind);
}

// The detailed style is tested first, so there an ongoing event still shows its whole range; "now"
// appears only in the compact style. Times are read in the system's time zone.
QString AgendaRowView::timeText(const CalEvent &event, bool ongoing, const AgendaRowStyle &style)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (style.detailed)
        return WidgetTime::range(event.start, event.end, zone);
    if (ongoing)
        return tr("now");
    return WidgetTime::shortTime(event.start, zone);
}

// A sample text that paintTimedEvent measures to size the time column. As it does not depend on
// the event, rows of one style start with equal columns and their titles line up.
QString AgendaRowView::timeTemplate(const AgendaRowStyle &style, bool twelveHour)
{
    if (style.detailed)
        return twelveHour ? QStringLiteral(u"00:00–00:00p") : QStringLiteral(u"00:00–00:00");
    return twelveHour ? QStringLiteral("00:00p") : QStringLiteral("00:00");
}

QStringList AgendaRowView::noteLines(const QString &note, const AgendaRowStyle &style,
                                     DynamicTypeSize typeSize, qreal width)
{
    return wrapNote(note, RowFonts(style, typeSize).note, width).lines;
}

// Uses the same formatting helpers as the painters, so the wording matches what is drawn. Texts
// come in full here, even where painting elides them, and a location appears only in the detailed
// style.
QStringList AgendaRowView::texts() const
{
    return std::visit(
        Overloaded{
            [](const AgendaRow::Header &header) { return QStringList{upper(header.label)}; },
            [](const AgendaRow::AllDay &allDay) { return QStringList{allDay.event.title}; },
            [&](const AgendaRow::Event &event) {
                QStringList texts{timeText(event.event, event.ongoing, m_style), event.event.title};
                if (m_style.detailed && event.event.location)
                    texts.append(*event.event.location);
                return texts;
            },
            [](const AgendaRow::Note &note) { return QStringList{note.text}; },
            [](const AgendaRow::More &more) { return QStringList{moreText(more.count)}; },
            [](const AgendaRow::DaySummary &summary) {
                return QStringList{upper(summary.label), eventCountText(summary.count)};
            },
        },
        m_row.kind);
}

QSize AgendaRowView::sizeHint() const
{
    constexpr int kDefaultWidth = 200;
    return {kDefaultWidth, heightForWidth(kDefaultWidth)};
}

// Rounded up, so a measured 17.2 gives 18 pixels and the row is not cut at the bottom.
int AgendaRowView::heightForWidth(int width) const
{
    return qCeil(measure(m_row, m_style, typeSize(), width));
}

void AgendaRowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = Appearance::of(*this);
    // Built anew for each paint, so a changed text size needs no cached fonts to be dropped. The
    // context below refers to these fonts and to the appearance's colours, so both must stay in
    // scope until the visit ends.
    const RowFonts fonts(m_style, typeSize());
    const PaintContext context{painter,           QRectF(rect()),  m_style,     fonts,
                               appearance.colors, renderingMode(), isRedacted()};
    const bool twelveHour = WidgetTime::uses12h();
    std::visit(
        Overloaded{
            [&](const AgendaRow::Header &header) { paintHeader(context, header); },
            [&](const AgendaRow::AllDay &allDay) { paintAllDay(context, allDay); },
            [&](const AgendaRow::Event &event) { paintTimedEvent(context, event, twelveHour); },
            [&](const AgendaRow::Note &note) { paintNote(context, note); },
            [&](const AgendaRow::More &more) { paintMore(context, more); },
            [&](const AgendaRow::DaySummary &summary) { paintDaySummary(context, summary); },
        },
        m_row.kind);
}

void AgendaRowView::changeEvent(QEvent *event)
{
    // The name contains translated words such as "now" or "+N more", so it is rebuilt when the
    // language changes.
    if (event->type() == QEvent::LanguageChange)
        updateAccessibleName();
    QWidget::changeEvent(event);
}

void AgendaRowView::updateAccessibleName()
{
    setAccessibleName(texts().join(QStringLiteral(", ")));
}

QList<QColor> CalendarBar::colors() const
{
    QList<QColor> result;
    // Capped at kMostColors, and at the list's size because first() must not be asked for more
    // entries than there are.
    for (const CalendarRef &calendar :
         calendars.first(std::min<qsizetype>(calendars.size(), kMostColors)))
        result.append(calendar.rgb.toColor());
    return result;
}

void CalendarBar::paint(QPainter &painter, const QRectF &rect, WidgetRenderingMode mode,
                        const SemanticColors &palette) const
{
    QList<QColor> shown;
    for (const QColor &color : colors())
        shown.append(WidgetPalette::rendered(color, mode, true, palette));
    // Returns before save(), so each save() is paired with the restore() at the end.
    if (shown.isEmpty() || rect.isEmpty())
        return;
    painter.save();
    QPainterPath capsule;
    // Half the shorter side makes the ends fully round: a bar 3 wide and 18 high gets a radius of
    // 1.5.
    const qreal radius = std::min(rect.width(), rect.height()) / 2;
    capsule.addRoundedRect(rect, radius, radius);
    // Intersecting keeps a clip that the caller has set, and multiplying does the same for the
    // caller's opacity; restore() undoes both.
    painter.setClipPath(capsule, Qt::IntersectClip);
    painter.setOpacity(painter.opacity() * opacity());
    paintBarberStripe(painter, rect, shown);
    painter.restore();
}
