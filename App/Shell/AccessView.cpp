#include "AccessView.h"

#include "CalendarStore.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kSymbolSide = 48;
constexpr int kTextWidth = 360;
constexpr int kSpacing = 8;
constexpr int kButtonRadius = 6;

} // namespace

std::optional<AccessView::Content> AccessView::content(caldb::AuthorizationStatus status)
{
    using caldb::AuthorizationStatus;
    switch (status) {
    case AuthorizationStatus::NotDetermined:
        return Content{tr("Quillmere needs access to your calendars to show your events."),
                       tr("Allow Access"), Action::requestAccess};
    case AuthorizationStatus::Restricted:
    case AuthorizationStatus::Denied:
    case AuthorizationStatus::WriteOnly:
        return Content{tr("Quillmere can't read your calendars. Allow Full Access in Settings."),
                       tr("Open Settings"), Action::openSettings};
    case AuthorizationStatus::FullAccess:
        return std::nullopt;
    }
    return std::nullopt;
}

AccessView::AccessView(CalendarStore &store, QWidget *parent, UrlOpener openUrl)
    : QWidget(parent)
    , m_store(store)
    , m_openUrl(std::move(openUrl))
    , m_description(
          FormStyle::wrappingLabel({}, TextStyle::Body, FormStyle::Tone::secondary, kTextWidth))
    , m_button(new QPushButton)
{
    setObjectName(QStringLiteral("access"));
    FormStyle::deriveRoles(*this);

    QLabel *symbol = FormStyle::symbolLabel(QStringLiteral("calendar.badge.exclamationmark"),
                                            kSymbolSide, FormStyle::Tone::secondary);
    symbol->setObjectName(QStringLiteral("accessSymbol"));
    QLabel *title =
        FormStyle::label(tr("Calendar Access"), TextStyle::Title2, FormStyle::Tone::primary);
    title->setObjectName(QStringLiteral("accessTitle"));
    QFont bold = title->font();
    bold.setWeight(QFont::Bold);
    title->setFont(bold);
    m_description->setObjectName(QStringLiteral("accessDescription"));
    m_description->setAlignment(Qt::AlignHCenter);
    m_button->setObjectName(QStringLiteral("accessButton"));
    m_button->setCursor(Qt::PointingHandCursor);
    styleButton();

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(kSpacing);
    layout->addStretch(1);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    // Centred by stretches, not by alignment: an aligned item would get the height its text
    // takes at the layout's whole width, and a wrapped text would be cut.
    auto *descriptionRow = new QHBoxLayout;
    descriptionRow->addStretch(1);
    descriptionRow->addWidget(m_description);
    descriptionRow->addStretch(1);
    layout->addLayout(descriptionRow);
    layout->addSpacing(kSpacing);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(m_button, &QPushButton::clicked, this, &AccessView::act);
    connect(&m_store, &CalendarStore::statusChanged, this, &AccessView::showStatus);
    showStatus();
}

QUrl AccessView::settingsUrl() const
{
    const QString root = QDir::cleanPath(m_store.ek().rootPath());
    return QUrl::fromLocalFile(QFileInfo(root).absolutePath());
}

void AccessView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        FormStyle::deriveRoles(*this);
        styleButton();
    }
}

void AccessView::showStatus()
{
    const std::optional<Content> shown = content(m_store.status());
    m_action = shown ? std::optional(shown->action) : std::nullopt;
    m_description->setText(shown ? shown->description : QString());
    m_button->setText(shown ? shown->button : QString());
    m_description->setVisible(shown.has_value());
    m_button->setVisible(shown.has_value());
}

void AccessView::act()
{
    if (!m_action)
        return;
    switch (*m_action) {
    case Action::requestAccess:
        m_store.requestAccess();
        break;
    case Action::openSettings:
        if (m_openUrl)
            m_openUrl(settingsUrl());
        break;
    }
}

void AccessView::styleButton()
{
    // The prominent style: the accent colour filled, its text in the highlighted-text colour.
    const QPalette colors = palette();
    const QColor accent = colors.color(QPalette::Active, QPalette::Highlight);
    const QColor text = colors.color(QPalette::Active, QPalette::HighlightedText);
    m_button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid %1;"
                       " border-radius: %3px; padding: 6px 16px; }"
                       " QPushButton:pressed { background: %4; }"
                       " QPushButton:focus { border: 2px solid %4; }")
            .arg(accent.name(), text.name(), QString::number(kButtonRadius),
                 accent.darker(120).name()));
}
