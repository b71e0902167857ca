/*
 * Builds the form for the fitted hours and keeps it in step with the stored settings, which are
 * the only state that counts. A user's choice is written to the defaults first; stored() then
 * rebuilds the controls from them through refresh() and signals the open views. The controls are
 * never adjusted directly, so what they show has passed through the same clamping the grid uses.
 */
#include "TimeGridSettingsSection.h"

#include "Defaults/UserDefaults.h"
#include "TimeGridSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QTime>
#include <QVBoxLayout>

TimeGridSettingsSection::TimeGridSettingsSection(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("timeGridSettings"));
    auto *layout = new QVBoxLayout(this);
    auto *header = new QLabel(tr("Day & Week Views"), this);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    layout->addWidget(header);

    m_fit = new QCheckBox(tr("Fit Hours to Screen"), this);
    m_fit->setObjectName(QStringLiteral("fitHours"));
    layout->addWidget(m_fit);

    m_pickers = new QFormLayout;
    QFormLayout *pickers = m_pickers;
    m_start = new QComboBox(this);
    m_start->setObjectName(QStringLiteral("fitStartHour"));
    m_start->setAccessibleName(tr("Start"));
    m_end = new QComboBox(this);
    m_end->setObjectName(QStringLiteral("fitEndHour"));
    m_end->setAccessibleName(tr("End"));
    pickers->addRow(tr("Start"), m_start);
    pickers->addRow(tr("End"), m_end);
    layout->addLayout(pickers);

    m_footer = new QLabel(this);
    m_footer->setWordWrap(true);
    m_footer->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_footer);

    connect(m_fit, &QCheckBox::toggled, this, [this](bool on) {
        // refresh() sets the check box, which emits toggled() when the state changes. Without this
        // guard, even opening the form could write the setting and notify the views.
        if (m_refreshing)
            return;
        UserDefaults::standard().setBool(TimeGridSettings::kFitHoursKey, on);
        stored();
    });
    // activated() comes only from a user's choice, so refilling the lists in refresh() does not
    // trigger it. The hour is read out before the call, because refresh() clears the list the row
    // belongs to.
    connect(m_start, &QComboBox::activated, this,
            [this](int row) { chooseStart(m_start->itemData(row).toInt()); });
    connect(m_end, &QComboBox::activated, this,
            [this](int row) { chooseEnd(m_end->itemData(row).toInt()); });
    refresh();
}

QString TimeGridSettingsSection::label(int hour)
{
    // QTime has no hour 24, so the end of the day needs its own text.
    if (hour >= 24)
        return tr("Midnight");
    const QLocale locale;
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    // An AM/PM marker in the locale's time format, such as "h:mm AP", contains an "a" in either
    // case; "HH:mm" does not. Hour 8 thus reads "8 AM" in an English twelve-hour locale and "08"
    // in a 24-hour one.
    const bool twelveHour = format.contains(QLatin1Char('a'), Qt::CaseInsensitive);
    return locale.toString(QTime(hour, 0),
                           twelveHour ? QStringLiteral("h AP") : QStringLiteral("HH"));
}

void TimeGridSettingsSection::refresh()
{
    m_refreshing = true;
    const TimeGridSettings::Values values = TimeGridSettings::read(UserDefaults::standard());
    const TimeGridHourRange range = TimeGridSettings::clamped(values.fitStart, values.fitEnd);
    m_fit->setChecked(values.fitHours);
    m_start->clear();
    for (int hour = 0; hour <= 23; ++hour)
        m_start->addItem(label(hour), hour);
    m_start->setCurrentIndex(m_start->findData(range.lower));
    m_end->clear();
    // Only hours after the start are offered: with a start of 20 the list holds 21 to 24. The
    // clamped end is always among them, so findData() finds it.
    for (int hour = range.lower + 1; hour <= 24; ++hour)
        m_end->addItem(label(hour), hour);
    m_end->setCurrentIndex(m_end->findData(range.upper));
    // Hiding a row takes its label along. The lists stay filled, and the stored hours come back
    // when fitting is turned on again.
    m_pickers->setRowVisible(m_start, values.fitHours);
    m_pickers->setRowVisible(m_end, values.fitHours);
    m_footer->setText(values.fitHours
                          ? tr("Shows the hours from start to end without scrolling, extended "
                               "to include every event on screen.")
                          : tr("Shows all 24 hours. Scroll to move through the day; pinch to "
                               "zoom."));
    m_refreshing = false;
}

// A start at or after the end moves the end one hour past it. The end compared with is the
// clamped one, so that an out-of-range stored end cannot make the end jump.
void TimeGridSettingsSection::chooseStart(int hour)
{
    UserDefaults &defaults = UserDefaults::standard();
    const TimeGridSettings::Values values = TimeGridSettings::read(defaults);
    const TimeGridHourRange range = TimeGridSettings::clamped(values.fitStart, values.fitEnd);
    defaults.setInteger(TimeGridSettings::kFitStartKey, hour);
    // With an end of 20, choosing 20 stores 21 as the end; choosing 23 gives 24, the highest an
    // end can be.
    if (hour >= range.upper)
        defaults.setInteger(TimeGridSettings::kFitEndKey, hour + 1);
    stored();
}

// Needs no check against the start, since the picker lists only later hours.
void TimeGridSettingsSection::chooseEnd(int hour)
{
    UserDefaults::standard().setInteger(TimeGridSettings::kFitEndKey, hour);
    stored();
}

// Call after the defaults are written: both refresh() and the views that answer changed() read
// them again.
void TimeGridSettingsSection::stored()
{
    refresh();
    Q_EMIT TimeGridSettings::Notifier::instance().changed();
}
