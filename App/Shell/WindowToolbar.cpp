/*
 * Builds both forms of the toolbar once and afterwards only refreshes them. Clicks in the pickers,
 * menus and title go through the root view to its Navigation, whose signals come back to
 * updateForm(), updateState() and showPopover(), where the widgets are brought into line. The
 * segmented picker and the mode menu both carry a mode as its enum number, as button id or action
 * data, and get their labels in the same pass. Whether the popover should be open is Navigation's
 * state; m_popover holds the widget that answers it. Icons are pixmaps painted in one fixed
 * colour, so updateIcons() must run again whenever the palette, mode or chevron changes.
 */
#include "WindowToolbar.h"

#include "Appearance/Appearance.h"
#include "CalendarStore.h"
#include "ModeSymbol.h"
#include "RootView.h"
#include "TitlePopover.h"
#include "UI/AccessibleRoles.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QtMath>

namespace {

constexpr int kIconSide = 18;
constexpr int kChevronSide = 10;
// The gap between the view picker and the menus.
constexpr int kPickerGap = 12;

// A symbol as an icon in one colour, sharp at the application's pixel ratio.
QIcon symbolIcon(const QString &name, const QColor &color, int side = kIconSide)
{
    // The pixmap has side × ratio device pixels but is painted in logical ones: at ratio 2 an icon
    // of side 18 gets 36 by 36 pixels while the painter still works from 0 to 18. The ratio must
    // be set before the painter opens, which takes its scale from it.
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined; without the fill, leftovers would show around the
    // symbol.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    ModeSymbol::paint(painter, QRectF(0, 0, side, side), name, color);
    painter.end();
    return QIcon(pixmap);
}

// The title with its chevron 4 pixels after it, drawn as one label; the plain tool button
// would put the icon at the far edge of the button.
class TitleButton : public QToolButton {
public:
    static constexpr int kSpacing = 4;
    static constexpr int kPaddingX = 8;
    static constexpr int kPaddingY = 4;

    using QToolButton::QToolButton;

    [[nodiscard]] QSize sizeHint() const override
    {
        // Rounded up, with a pixel to spare: the text is cut only when it truly lacks room.
        const QFontMetricsF metrics(font());
        // Adds up the parts that paintEvent() takes off again. A text 100.3 wide gives 101 + 1 =
        // 102; with the spacing of 4, a chevron of 10 and twice 8 of padding the button is 132
        // wide. Change one side and the other must follow, or the title is cut.
        const int textWidth = qCeil(metrics.horizontalAdvance(text())) + 1;
        return {textWidth + kSpacing + iconSize().width() + 2 * kPaddingX,
                std::max(qCeil(metrics.height()), iconSize().height()) + 2 * kPaddingY};
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The ring in paintEvent() depends on hasFocus(), so both focus handlers ask for a repaint
    // once the base class has done its part.
    void focusInEvent(QFocusEvent *event) override
    {
        QToolButton::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QToolButton::focusOutEvent(event);
        update();
    }

    // Paints the whole button without the base class, from back to front: the hover fill, the
    // focus ring, the text, then the chevron.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown() || underMouse()) {
            QColor hover = palette().color(QPalette::WindowText);
            hover.setAlphaF(isDown() ? 0.16F : 0.08F);
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        if (hasFocus()) {
            // Where the keyboard is: a ring in the accent colour.
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.setBrush(Qt::NoBrush);
            // The pen is 2 wide and straddles its path, so an inset of 1 keeps the whole stroke
            // inside the widget.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
        const QRect content = rect().adjusted(kPaddingX, 0, -kPaddingX, 0);
        const QSize chevron = iconSize();
        const int textWidth = content.width() - kSpacing - chevron.width();
        const QFontMetrics metrics(font());
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(content.left(), content.top(), textWidth, content.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(text(), Qt::ElideRight, textWidth));
        // QRect::right() is the last pixel inside, hence the + 1. In a button 132 wide the content
        // runs from 8 to 123: the text takes 8 to 109, the gap 110 to 113 and the chevron 114 to
        // 123.
        const QPoint at(content.right() + 1 - chevron.width(),
                        content.center().y() - chevron.height() / 2 + 1);
        painter.drawPixmap(at, icon().pixmap(chevron, devicePixelRatio()));
    }
};

// The view picker's look: one rounded bar of segments, the chosen one in the accent colour
// (a plain checked tool button is barely told apart from the others in a dark palette). The
// segment the keyboard is on is framed, in the accent colour or, when chosen, in the text
// colour; its padding gives way to the frame so that no segment moves. The
// colours are written out from `palette`, so the sheet is made again on a palette change.
QString pickerStyleSheet(const QPalette &palette)
{
    // name() writes #rrggbb, so an alpha in the palette's colour is dropped.
    const auto color = [&palette](QPalette::ColorRole role) { return palette.color(role).name(); };
    const QString edge = color(QPalette::Mid);
    const QString accent = color(QPalette::Highlight);
    // Segments have no left border, so neighbours share one line; the agenda segment draws its
    // own. Border plus padding adds up the same with and without focus: 1 + 3 and 2 + 2 at the
    // top, 1 + 10 and 2 + 9 on the right, 0 + 10 and 2 + 8 on the left, and 1 + 10 and 2 + 9 on
    // the left of agenda. The two named segments are the first and last of ViewModes::kAll;
    // reordering the modes means changing the names here.
    return QStringLiteral(
               "QToolButton { border: 1px solid %1; border-left: none; padding: 3px 10px;"
               " background: %2; color: %3; }"
               "QToolButton:hover:!checked { background: %4; }"
               "QToolButton:checked { background: %5; color: %6; border-color: %5; }"
               "QToolButton:focus { border: 2px solid %5; padding: 2px 9px 2px 8px; }"
               "QToolButton:checked:focus { border-color: %3; }"
               "#viewPicker-agenda { border-left: 1px solid %1;"
               " border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
               "#viewPicker-agenda:checked { border-left-color: %5; }"
               "#viewPicker-agenda:focus { border-left: 2px solid %5; padding-left: 9px; }"
               "#viewPicker-agenda:checked:focus { border-left-color: %3; }"
               "#viewPicker-fourWeeks { border-top-right-radius: 6px;"
               " border-bottom-right-radius: 6px; }")
        .arg(edge, color(QPalette::Button), color(QPalette::ButtonText), color(QPalette::Midlight),
             accent, color(QPalette::HighlightedText));
}

// One of these on either side of the title takes up the spare width, which keeps "Today" at the
// leading edge and the menus at the trailing one.
QWidget *expandingSpacer(QWidget *parent)
{
    auto *spacer = new QWidget(parent);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return spacer;
}

} // namespace

// The order matters: the picker, the menus and their buttons are built before the first update,
// because updateState() and updateIcons() use them without a null check.
WindowToolbar::WindowToolbar(RootView &root, QWidget *parent)
    : QToolBar(parent)
    , m_root(root)
{
    setObjectName(QStringLiteral("windowToolbar"));
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(kIconSide, kIconSide));
    // The toolbar's own button for the controls that no longer fit, named like the others.
    if (auto *overflow = findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        overflow->setAccessibleName(tr("More Controls"));

    Navigation &navigation = m_root.navigation();
    m_today = addAction(tr("Today"), &navigation, &Navigation::today);
    // The toolbar shows icons alone and this action has none, so the button the toolbar made for
    // it is switched to text.
    if (auto *button = qobject_cast<QToolButton *>(widgetForAction(m_today)))
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);

    addWidget(expandingSpacer(this));
    m_title = new TitleButton(this);
    m_title->setObjectName(QStringLiteral("titleZoom"));
    // Makes Qt repaint the button when the mouse enters or leaves, which the underMouse() test in
    // its paintEvent() relies on.
    m_title->setAttribute(Qt::WA_Hover);
    m_title->setIconSize(QSize(kChevronSide, kChevronSide));
    m_title->setAccessibleDescription(tr("Shows a month and the views"));
    m_title->setFocusPolicy(Qt::TabFocus);
    // Asks for the opposite of what is on screen. Nothing opens here: the popover follows when
    // Navigation signals the change.
    connect(m_title, &QToolButton::clicked, this,
            [this] { m_root.navigation().setShowTitlePopover(!m_popover); });
    addWidget(m_title);
    addWidget(expandingSpacer(this));

    // addWidget() returns the action that stands for the widget in the toolbar. Those actions are
    // collected because a toolbar's widget is shown and hidden through its action, not by its own
    // setVisible().
    m_wide << addWidget(buildPicker());
    auto *gap = new QWidget(this);
    gap->setFixedWidth(kPickerGap);
    m_wide << addWidget(gap);
    m_moreMenu = menuButton(QStringLiteral("moreMenu"), tr("More"), buildMoreMenu());
    m_wide << addWidget(m_moreMenu);
    m_modeMenu = menuButton(QStringLiteral("viewMode"), tr("View"), buildModeMenu());
    m_narrow << addWidget(m_modeMenu);
    m_addMenu = menuButton(QStringLiteral("addMenu"), tr("Add"), buildAddMenu());
    addWidget(m_addMenu);

    connect(&navigation, &Navigation::widthChanged, this, &WindowToolbar::updateForm);
    connect(&navigation, &Navigation::modeChanged, this, &WindowToolbar::updateState);
    connect(&navigation, &Navigation::showTitlePopoverChanged, this, &WindowToolbar::showPopover);
    connect(&m_root, &RootView::titleChanged, this, &WindowToolbar::updateState);
    updateForm();
    updateState();
    updateIcons();
    // The flag is read again when the queued call runs, so a request withdrawn in the meantime
    // opens nothing.
    if (navigation.showTitlePopover()) {
        // The launch switch: open once the window is on screen, where the popover can
        // place itself under the title.
        QMetaObject::invokeMethod(
            this, [this] { showPopover(m_root.navigation().showTitlePopover()); },
            Qt::QueuedConnection);
    }
}

WindowToolbar::~WindowToolbar()
{
    // The popover is also a child of the toolbar. Deleted here, it goes while the members its
    // handlers use still exist, rather than later in QWidget's destructor. Deleting null does
    // nothing.
    delete m_popover.data();
}

bool WindowToolbar::showsPicker() const
{
    const std::optional<double> width = m_root.navigation().width();
    return !width || *width >= kWideWidth;
}

QAbstractButton *WindowToolbar::pickerButton(ViewMode mode) const
{
    return m_pickerButtons->button(static_cast<int>(mode));
}

// Goes by m_popover, so showPopover() sets or clears that pointer before it calls updateIcons().
QString WindowToolbar::chevron() const
{
    return m_popover ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
}

void WindowToolbar::changeEvent(QEvent *event)
{
    QToolBar::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        updateIcons();
    if (event->type() == QEvent::PaletteChange && m_picker)
        m_picker->setStyleSheet(pickerStyleSheet(palette()));
}

QWidget *WindowToolbar::buildPicker()
{
    // Six buttons side by side, one checked: the segmented picker.
    auto *picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("viewPicker"));
    picker->setAccessibleName(tr("View"));
    picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    picker->setStyleSheet(pickerStyleSheet(palette()));
    m_picker = picker;
    auto *layout = new QHBoxLayout(picker);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pickerButtons = new QButtonGroup(picker);
    m_pickerButtons->setExclusive(true);
    // The buttons start without text or check mark; updateState() fills in both. Their object
    // names are what the style sheet's rules for the first and last segment match.
    for (const ViewMode mode : ViewModes::kAll) {
        auto *button = new QToolButton(picker);
        AccessibleRoles::setChoice(*button);
        button->setObjectName(QStringLiteral("viewPicker-") + ViewModes::rawValue(mode));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        layout->addWidget(button);
        m_pickerButtons->addButton(button, static_cast<int>(mode));
    }
    // idClicked comes from a click, not from setChecked(), so updateState() can check a button
    // without choosing the mode a second time.
    connect(m_pickerButtons, &QButtonGroup::idClicked, this,
            [this](int id) { m_root.navigation().chooseMode(static_cast<ViewMode>(id)); });
    return picker;
}

// The button does not take ownership of `menu`; the menus passed in are children of the toolbar.
// The icon is left to updateIcons().
QToolButton *WindowToolbar::menuButton(const QString &name, const QString &label, QMenu *menu)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    // The arrow QToolButton draws for a menu; the symbol says enough.
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    return button;
}

QMenu *WindowToolbar::buildAddMenu()
{
    auto *menu = new QMenu(this);
    Navigation &navigation = m_root.navigation();
    QAction *newEvent = menu->addAction(tr("New Event"), &navigation, &Navigation::requestNewEvent);
    newEvent->setObjectName(QStringLiteral("calendar.badge.plus"));
    QAction *imageEvents = menu->addAction(tr("Events from Image…"), &navigation,
                                           [&navigation] { navigation.setShowImageEvents(true); });
    imageEvents->setObjectName(QStringLiteral("text.viewfinder"));
    // Both make events: only while the calendars can be read.
    const auto follow = [this, newEvent, imageEvents] {
        for (QAction *item : {newEvent, imageEvents})
            item->setEnabled(m_root.hasCalendarAccess());
    };
    // With the menu as context the connection ends together with the items it captures. The signal
    // tells of changes alone, so follow() also runs once by hand.
    connect(&m_root.store(), &CalendarStore::statusChanged, menu, follow);
    follow();
    return menu;
}

QMenu *WindowToolbar::buildMoreMenu()
{
    auto *menu = new QMenu(this);
    addOtherAppAndSettings(*menu);
    return menu;
}

QMenu *WindowToolbar::buildModeMenu()
{
    auto *menu = new QMenu(this);
    menu->addSection(tr("View"));
    m_modeActions = new QActionGroup(menu);
    m_modeActions->setExclusive(true);
    for (const ViewMode mode : ViewModes::kAll) {
        QAction *action = menu->addAction(QString());
        action->setCheckable(true);
        action->setData(static_cast<int>(mode));
        // Only the modes join the group. The entries added after the separator stay outside it, so
        // the loops over m_modeActions do not relabel or check them.
        m_modeActions->addAction(action);
    }
    connect(m_modeActions, &QActionGroup::triggered, this, [this](QAction *action) {
        m_root.navigation().chooseMode(static_cast<ViewMode>(action->data().toInt()));
    });
    menu->addSeparator();
    addOtherAppAndSettings(*menu);
    return menu;
}

void WindowToolbar::addOtherAppAndSettings(QMenu &menu)
{
    // The other calendar application on the designed-for desktop has no counterpart here,
    // so Google Calendar is the one other place offered.
    menu.addAction(tr("Open Google Calendar"), this, [this] { m_root.openGoogleCalendar(); })
        ->setObjectName(QStringLiteral("arrow.up.forward.app"));
    menu.addSeparator();
    Navigation &navigation = m_root.navigation();
    menu.addAction(tr("Settings"), &navigation, [&navigation] { navigation.setShowSettings(true); })
        ->setObjectName(QStringLiteral("gearshape"));
}

// The "Add" menu, the title and "Today" are in neither list and so stay in both forms.
void WindowToolbar::updateForm()
{
    const bool wide = showsPicker();
    for (QAction *action : std::as_const(m_wide))
        action->setVisible(wide);
    for (QAction *action : std::as_const(m_narrow))
        action->setVisible(!wide);
}

void WindowToolbar::updateState()
{
    const ViewMode mode = m_root.navigation().mode();
    const QString title = m_root.title();
    m_title->setText(title);
    m_title->setAccessibleName(title);

    // One calendar and one instant serve every label, so the picker and the menu agree even if
    // midnight passes during the update.
    const DayCalendar calendar = m_root.calendar();
    const QDateTime now = m_root.clock()();
    for (const ViewMode each : ViewModes::kAll) {
        QAbstractButton *button = pickerButton(each);
        button->setText(ViewModes::title(each, calendar, now));
        // An exclusive group ignores setChecked(false) on its checked button; the old one goes out
        // when the new one is checked. From Day to Week, the call on Day does nothing and the call
        // on Week clears Day.
        button->setChecked(each == mode);
    }
    for (QAction *action : m_modeActions->actions()) {
        const auto each = static_cast<ViewMode>(action->data().toInt());
        action->setText(ViewModes::title(each, calendar, now));
        action->setChecked(each == mode);
    }
    m_modeMenu->setAccessibleDescription(ViewModes::title(mode, calendar, now));
    updateIcons();
}

void WindowToolbar::updateIcons()
{
    const Appearance look = Appearance::of(*this);
    m_title->setFont(look.type.font(TextStyle::Headline));
    // The font enters sizeHint(), so the layout has to measure the title again.
    m_title->updateGeometry();
    m_title->setIcon(symbolIcon(chevron(), look.colors.secondaryLabel, kChevronSide));

    const DayCalendar calendar = m_root.calendar();
    const QDateTime now = m_root.clock()();
    const QColor color = look.colors.label;
    m_modeMenu->setIcon(
        symbolIcon(ViewModes::symbol(m_root.navigation().mode(), calendar, now), color));
    m_addMenu->setIcon(symbolIcon(QStringLiteral("plus"), color));
    m_moreMenu->setIcon(symbolIcon(QStringLiteral("ellipsis"), color));
    for (QAction *action : m_modeActions->actions()) {
        const auto each = static_cast<ViewMode>(action->data().toInt());
        action->setIcon(symbolIcon(ViewModes::symbol(each, calendar, now), color));
    }
    // Menu items name their symbol in their object name.
    for (QMenu *menu : {m_addMenu->menu(), m_moreMenu->menu(), m_modeMenu->menu()}) {
        // Mode entries, separators and the section title have no object name and are passed over;
        // the modes keep the icons set above.
        for (QAction *action : menu->actions()) {
            if (!action->objectName().isEmpty())
                action->setIcon(symbolIcon(action->objectName(), color));
        }
    }
}

void WindowToolbar::showPopover(bool show)
{
    if (!show) {
        if (m_popover) {
            // The pointer is cleared before hide(): should hiding make the popover emit dismissed,
            // the handler below no longer recognises it and leaves the flag alone. Deletion waits
            // for the event loop because this can run inside one of the popover's own signals, as
            // after a day is chosen.
            TitlePopover *popover = m_popover;
            m_popover.clear();
            popover->hide();
            popover->deleteLater();
        }
        updateIcons();
        return;
    }
    // An open popover is left as it is. With the title out of sight there is nothing to attach one
    // to, so the flag is taken back and does not claim a popover that is not there.
    if (m_popover || !m_title->isVisible()) {
        if (!m_popover)
            m_root.navigation().setShowTitlePopover(false);
        return;
    }
    Navigation &navigation = m_root.navigation();
    auto *popover = new TitlePopover(
        navigation.mode(), navigation.dayOnScreen(), m_root.clock(),
        [root = &m_root] { return root->calendar(); }, this);
    // Set before popup(), so that the handlers and the chevron already see the popover as the
    // current one.
    m_popover = popover;
    connect(popover, &TitlePopover::modeChosen, this, [this](ViewMode mode) {
        m_root.navigation().chooseMode(mode);
        m_root.navigation().setShowTitlePopover(false);
    });
    connect(popover, &TitlePopover::dayChosen, this, [this](const QDateTime &day) {
        m_root.navigation().show(day);
        m_root.navigation().setShowTitlePopover(false);
    });
    connect(popover, &TitlePopover::dismissed, this, [this, popover] {
        if (m_popover == popover)
            m_root.navigation().setShowTitlePopover(false);
    });
    AccessibleRoles::setPopup(*m_title, *popover);
    // The popover is given the title's rectangle in screen coordinates, not the toolbar's.
    popover->popup(QRect(m_title->mapToGlobal(QPoint(0, 0)), m_title->size()));
    updateIcons();
}
