/*
 * Builds the settings form once, then keeps its switches and account sections in step with the
 * store. A click writes to the store, and the store's signals set the switches again in place. The
 * account sections are rebuilt only when a text describing the groups, calendars and mirrors
 * differs from the one last shown, which spares focus and scroll position. That check runs from a
 * zero-length timer, away from the signal that caused it. Other parts of the application fill two
 * reserved slots through placeSection.
 */
#include "SettingsView.h"

#include "AppLinks.h"
#include "CalendarStore.h"
#include "CalendarToggle.h"
#include "GoogleSyncFooter.h"
#include "UI/SheetTitleBar.h"
#include "UI/TabOrder.h"

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

constexpr int kFormMargin = 20;
constexpr QSize kPreferredSize(480, 640);

// The names joined as the user's locale joins a list with "and"; joined with ", " when ICU
// cannot.
QString joinedAsList(const QStringList &names)
{
    // ICU calls do nothing once the status holds a failure, so it must start at zero; the same
    // variable then carries through creation and formatting. In US English three names come out as
    // "A, B, and C", in British English as "A, B and C".
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(QLocale().name().toUtf8().constData());
    const std::unique_ptr<icu::ListFormatter> formatter(
        icu::ListFormatter::createInstance(locale, ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    if (U_FAILURE(status) || !formatter)
        return names.join(QStringLiteral(", "));
    std::vector<icu::UnicodeString> items;
    items.reserve(static_cast<size_t>(names.size()));
    // QString and ICU both store UTF-16, so the units are handed over as they are. The length
    // counts units, not characters: an emoji outside the basic plane counts as two.
    for (const QString &name : names)
        items.emplace_back(reinterpret_cast<const char16_t *>(name.utf16()),
                           static_cast<int32_t>(name.size()));
    icu::UnicodeString joined;
    formatter->format(items.data(), static_cast<int32_t>(items.size()), joined, status);
    if (U_FAILURE(status))
        return names.join(QStringLiteral(", "));
    // The buffer need not end in a zero, hence the explicit length. QString copies the text before
    // `joined` is destroyed.
    return QString(reinterpret_cast<const QChar *>(joined.getBuffer()), joined.length());
}

// The first calendar with `identifier` in the first group, in order, that lists it.
std::optional<std::pair<const AccountGroup *, caldb::CalendarPtr>>
findCalendar(const QString &identifier, const QList<AccountGroup> &groups)
{
    for (const AccountGroup &group : groups) {
        for (const caldb::CalendarPtr &calendar : group.calendars) {
            // The group pointer refers into `groups`, so the result may be used only while the
            // caller's list lives unchanged.
            if (calendar && calendar->calendarIdentifier == identifier)
                return std::pair{&group, calendar};
        }
    }
    return std::nullopt;
}

// One line per group and calendar, and the mirror groups: equal texts build equal sections.
QString describe(const QList<AccountGroup> &groups, const CalendarMirrors &mirrors)
{
    // Holds what a section displays: names, kind, sync link, titles, colours and mirror links. A
    // group's line starts with its identifier, a calendar's with a tab, a mirror group's with "=".
    // Missing values become empty fields, so the columns stay in place. Whether a calendar is
    // hidden is left out on purpose: that changes a switch, not the sections, and refreshSwitches
    // deals with it. Anything new that a section shows must be added here, or a change to it will
    // not appear.
    QStringList lines;
    for (const AccountGroup &group : groups) {
        lines.append(group.id + u'\t' + group.name + u'\t'
                     + (group.kind ? AccountKinds::rawValue(*group.kind) : QString()) + u'\t'
                     + (group.googleSyncURL ? group.googleSyncURL->toString() : QString()));
        for (const caldb::CalendarPtr &calendar : group.calendars) {
            lines.append(u'\t' + calendar->calendarIdentifier + u'\t' + calendar->title + u'\t'
                         + (calendar->color ? calendar->color->name(QColor::HexArgb) : QString()));
        }
    }
    for (const QStringList &group : mirrors.groups())
        lines.append(u'=' + group.join(u'\t'));
    return lines.join(u'\n');
}

QWidget *valueRow(const QString &title, const QString &value, const QString &valueName,
                  bool selectable)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(FormStyle::kRowPaddingX, FormStyle::kRowPaddingY,
                               FormStyle::kRowPaddingX, FormStyle::kRowPaddingY);
    QLabel *titleLabel = FormStyle::label(title, TextStyle::Body, FormStyle::Tone::primary);
    layout->addWidget(titleLabel);
    layout->addStretch(1);
    QLabel *shown = FormStyle::label(value, TextStyle::Body, FormStyle::Tone::secondary);
    shown->setObjectName(valueName);
    // The value reads as itself, labelled by its title.
    titleLabel->setBuddy(shown);
    // Lets the user select and copy the value; the caller asks for this for the bundle identifier.
    if (selectable)
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(shown);
    return row;
}

QWidget *linkRow(FormLink *link)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(FormStyle::kRowPaddingX, FormStyle::kRowPaddingY,
                               FormStyle::kRowPaddingX, FormStyle::kRowPaddingY);
    layout->addWidget(link);
    return row;
}

QWidget *emptySlot(const QString &name)
{
    // Hidden until placeSection fills it, because a hidden widget takes neither room nor spacing
    // in a layout. An unused slot therefore leaves no gap between its neighbours.
    auto *slot = new QWidget;
    slot->setObjectName(name);
    auto *layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    slot->hide();
    return slot;
}

} // namespace

SettingsView::SettingsView(CalendarStore &store, QWidget *parent, SettingsOptions options)
    : QDialog(parent)
    , m_store(store)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(tr("Settings"));
    // Window modality blocks the parent's window. Without a parent there is none to block, so the
    // form blocks the whole application instead.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    FormStyle::deriveRoles(*this);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("settingsForm"));
    auto *form = new QVBoxLayout(content);
    form->setContentsMargins(kFormMargin, kFormMargin / 2, kFormMargin, kFormMargin);
    form->setSpacing(FormStyle::kSectionSpacing);
    form->addWidget(buildDeclinedSection());
    // The slots fix the order of the sections here, whatever the order of the placeSection calls:
    // the time grid stands above the event finder even when it is filled second.
    m_timeGridSlot = emptySlot(QStringLiteral("timeGridSettingsSlot"));
    form->addWidget(m_timeGridSlot);
    m_eventFinderSlot = emptySlot(QStringLiteral("eventFinderSettingsSlot"));
    form->addWidget(m_eventFinderSlot);
    m_accounts = new QWidget;
    m_accounts->setObjectName(QStringLiteral("accountSections"));
    m_accountsLayout = new QVBoxLayout(m_accounts);
    m_accountsLayout->setContentsMargins(0, 0, 0, 0);
    m_accountsLayout->setSpacing(FormStyle::kSectionSpacing);
    form->addWidget(m_accounts);
    form->addWidget(buildAboutSection());
    // Takes up the spare height, so that a short form stays at the top instead of spreading its
    // sections.
    form->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setAccessibleName(tr("Settings"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The form follows the width of the viewport, which is why no horizontal scroll bar is needed.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTitleBar());
    layout->addWidget(scroll, 1);

    // Each start() restarts the timer, so a burst of signals ends in a single check once control
    // returns to the event loop. The delay also matters for deletion: a click on a calendar's
    // switch can lead to one of these signals, and rebuilding at once would delete that switch
    // inside its own handler.
    m_accountsCheck.setSingleShot(true);
    m_accountsCheck.setInterval(0);
    connect(&m_accountsCheck, &QTimer::timeout, this, &SettingsView::updateAccounts);
    for (const auto signal : {&CalendarStore::statusChanged, &CalendarStore::loadingChanged,
                              &CalendarStore::revisionChanged, &CalendarStore::mirrorsChanged}) {
        connect(&m_store, signal, this, [this] { m_accountsCheck.start(); });
    }
    connect(&m_store, &CalendarStore::hiddenCalendarIDsChanged, this,
            &SettingsView::refreshSwitches);
    // Mirrors are connected twice because they affect two things. Visibility depends on them, so
    // the switches are set right away, while the notes beneath the calendars wait for the timer's
    // rebuild.
    connect(&m_store, &CalendarStore::mirrorsChanged, this, &SettingsView::refreshSwitches);
    connect(&m_store, &CalendarStore::showDeclinedChanged, this,
            [this] { m_showDeclined->setChecked(m_store.showDeclined()); });
    // Called directly for the first fill, so the form has its account sections before it is shown.
    // It needs the accounts layout made above.
    updateAccounts();
}

SettingsView::~SettingsView() = default;

QSize SettingsView::sizeHint() const
{
    return kPreferredSize;
}

void SettingsView::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Repeats the constructor's step for the new palette, as when the desktop changes between
    // light and dark.
    if (event->type() == QEvent::PaletteChange)
        FormStyle::deriveRoles(*this);
}

QWidget *SettingsView::buildTitleBar()
{
    auto *bar = new SheetTitleBar(kFormMargin / 2, this);
    bar->setObjectName(QStringLiteral("settingsTitleBar"));
    bar->closeButton()->setObjectName(QStringLiteral("settingsClose"));
    bar->titleLabel()->setObjectName(QStringLiteral("settingsTitle"));
    bar->setTitle(tr("Settings"));
    // Accepting emits `finished`, as Escape does by rejecting, so whoever opened the form learns
    // of both in the same way.
    connect(bar, &SheetTitleBar::closeClicked, this, &QDialog::accept);
    return bar;
}

QWidget *SettingsView::buildDeclinedSection()
{
    auto *section = new FormSection;
    section->setObjectName(QStringLiteral("declinedSection"));
    auto *row = new FormSwitchRow(tr("Show Declined Events"));
    row->setObjectName(QStringLiteral("showDeclinedRow"));
    m_showDeclined = row->switchButton();
    m_showDeclined->setObjectName(QStringLiteral("showDeclinedSwitch"));
    m_showDeclined->setChecked(m_store.showDeclined());
    // Listens for a click rather than a change of state, so that setting the switch from the store
    // is not meant to count as the user's choice.
    connect(m_showDeclined, &FormSwitch::clicked, this,
            [this](bool on) { m_store.setShowDeclined(on); });
    section->addRow(row);
    return section;
}

QWidget *SettingsView::buildAboutSection()
{
    const BuildInfo &info = m_options.buildInfo;
    auto *section = new FormSection;
    section->setObjectName(QStringLiteral("aboutSection"));
    section->addRow(
        valueRow(tr("Version"), info.versionAndBuild(), QStringLiteral("versionValue"), false));
    section->addRow(valueRow(tr("Build"), info.kind(), QStringLiteral("buildValue"), false));
    section->addRow(
        valueRow(tr("Bundle ID"), info.bundleID, QStringLiteral("bundleIDValue"), true));

    struct Link {
        QString title;
        QUrl url;
        const char *name;
    };
    for (const Link &link : {Link{tr("Privacy Policy"), AppLinks::privacy(), "privacyPolicyLink"},
                             Link{tr("Support"), AppLinks::support(), "supportLink"}}) {
        auto *button = new FormLink(link.title, link.url, TextStyle::Body);
        button->setObjectName(QString::fromLatin1(link.name));
        // Uses the opener from the options, as the sync footers do, so a test can catch every link
        // of the form in one place.
        button->setOpener(m_options.openUrl);
        section->addRow(linkRow(button));
    }
    return section;
}

// Gets all the groups as well as its own, because a calendar's mirror may be listed under another
// account and the note then names that account.
QWidget *SettingsView::buildAccountSection(const AccountGroup &group,
                                           const QList<AccountGroup> &groups)
{
    auto *section = new FormSection;
    section->setObjectName(QStringLiteral("accountSection-") + group.id);
    section->setHeader(AccountKinds::sectionTitle(group.name, group.kind))
        ->setObjectName(QStringLiteral("accountHeader"));
    for (const caldb::CalendarPtr &calendar : group.calendars) {
        const QString identifier = calendar->calendarIdentifier;
        auto *toggle =
            new CalendarToggle(*calendar, mirrorNote(*calendar, group, groups, m_store.mirrors()),
                               isCalendarShown(identifier));
        // The identifier is captured by value: the loop's variables are gone by the time the user
        // clicks. The store is asked by identifier, so the handler does not depend on the calendar
        // object.
        connect(toggle, &CalendarToggle::toggled, this,
                [this, identifier](bool on) { showCalendar(identifier, on); });
        m_toggles.append(toggle);
        section->addRow(toggle);
    }
    if (group.googleSyncURL) {
        auto *footer = new GoogleSyncFooter(*group.googleSyncURL);
        footer->link()->setOpener(m_options.openUrl);
        section->setFooter(footer);
    }
    return section;
}

void SettingsView::updateAccounts()
{
    const QList<AccountGroup> groups = m_store.accountGroups();
    QString shown = describe(groups, m_store.mirrors());
    // Signals that leave the sections as they are, such as the start of loading, end here without
    // touching a widget.
    if (shown == m_accountsShown)
        return;
    m_accountsShown = std::move(shown);
    m_toggles.clear();
    // takeAt gives up the layout item but not its widget, so both are deleted, the widget first
    // because it is reached through the item. Immediate deletion is possible since this runs from
    // the constructor or the timer, not from a signal of a section.
    while (QLayoutItem *item = m_accountsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const AccountGroup &group : groups) {
        QWidget *section = buildAccountSection(group, groups);
        m_accountsLayout->addWidget(section);
        section->show(); // at once, not when the layout gets round to it
    }
    m_accounts->setVisible(!groups.isEmpty());
    // New widgets join the end of Qt's focus chain, after the links of the About section, although
    // they stand above them. The order has to be set again after each rebuild.
    TabOrder::followLayouts(*this);
}

void SettingsView::refreshSwitches()
{
    // Goes through all the switches, not just the one clicked, because linked calendars share
    // their visibility: hiding one can turn off its partner's switch in another section.
    for (const QPointer<CalendarToggle> &toggle : std::as_const(m_toggles)) {
        if (toggle)
            toggle->setOn(isCalendarShown(toggle->calendarIdentifier()));
    }
}

bool SettingsView::isCalendarShown(const QString &calendarIdentifier) const
{
    // Asks the mirrors rather than looking the identifier up in the hidden set, so that a calendar
    // is judged together with those linked to it.
    return m_store.mirrors().isVisible(calendarIdentifier, m_store.hiddenCalendarIDs());
}

void SettingsView::showCalendar(const QString &calendarIdentifier, bool visible)
{
    m_store.setVisible(calendarIdentifier, visible);
    // The store tells only of a change; a switch turned to what the store holds turns back.
    refreshSwitches();
}

// Puts `section` in its slot and takes ownership through the layout. Filling a slot again replaces
// its content, and what it held is deleted first, so `section` must not be the widget already
// there.
void SettingsView::placeSection(SettingsSlot slot, QWidget *section)
{
    QWidget *place = slot == SettingsSlot::timeGrid ? m_timeGridSlot : m_eventFinderSlot;
    while (QLayoutItem *item = place->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    place->layout()->addWidget(section);
    place->show();
    // The section was made after the rest of the form, so its controls would otherwise come last
    // when tabbing.
    TabOrder::followLayouts(*this);
}

QList<CalendarToggle *> SettingsView::calendarToggles() const
{
    QList<CalendarToggle *> result;
    for (const QPointer<CalendarToggle> &toggle : m_toggles) {
        // Leaves out switches that have been deleted, so callers get no null pointers. The result
        // holds plain pointers, good until the next rebuild of the sections.
        if (toggle)
            result.append(toggle);
    }
    return result;
}

// Names the other calendars linked to this one, adding the account for those outside `section`.
// With "Work" in the same group and "Team" in a group called Home, the English text is: Same as
// “Work” and “Team” in Home, shown once.
std::optional<QString> SettingsView::mirrorNote(const caldb::Calendar &calendar,
                                                const AccountGroup &section,
                                                const QList<AccountGroup> &groups,
                                                const CalendarMirrors &mirrors)
{
    QStringList names;
    for (const QString &identifier : mirrors.linked(calendar.calendarIdentifier)) {
        // The linked identifiers can include the calendar's own, which would make it a copy of
        // itself.
        if (identifier == calendar.calendarIdentifier)
            continue;
        const auto found = findCalendar(identifier, groups);
        // A linked calendar that no group lists has no title to show. If none of them can be
        // found, there is no note at all.
        if (!found)
            continue;
        const auto &[group, partner] = *found;
        const QString quoted = u'\u201C' + partner->title + u'\u201D';
        // Groups are compared by identifier, since two accounts may have the same name. Both texts
        // go into one arg() call, which fills the places in a single pass, so a title that
        // contains "%2" stays as written.
        names.append(group->id == section.id ? quoted : tr("%1 in %2").arg(quoted, group->name));
    }
    if (names.isEmpty())
        return std::nullopt;
    return tr("Same as %1, shown once").arg(joinedAsList(names));
}
