/*
 * Shows whether the model can be used and lets the user edit the address of its server. The status
 * source answers at once and may be starting a check in the background, so refreshSoon() reads it
 * now and m_followUp keeps reading it for a while to catch the result. Finishing an edit runs
 * storeServer(), and only a changed address starts such a round of reads. The constructor reads
 * the status once without the timer, which starts when the section is shown.
 */
#include "EventFinderSettingsSection.h"

#include "Defaults/UserDefaults.h"
#include "ModelEndpoint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// How long a status check may take to answer, looked at this often.
constexpr int kFollowUpIntervalMs = 500;
// Eight reads, 500 ms apart, cover four seconds. A later answer appears when the section is next
// shown or the address changes.
constexpr int kFollowUps = 8;

QString serverKey()
{
    return QString::fromLatin1(FoundationModels::kEndpointDefaultsKey);
}

// The title at the leading edge, and the value taking the rest of the row, whatever it holds.
QWidget *row(const QString &title, QWidget *value)
{
    // Needs no parent here: the layout makes the label and the value children of this widget, and
    // the caller hands it on to addRow().
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(FormStyle::kRowPaddingX, FormStyle::kRowPaddingY,
                               FormStyle::kRowPaddingX, FormStyle::kRowPaddingY);
    layout->addWidget(FormStyle::label(title, TextStyle::Body, FormStyle::Tone::primary));
    layout->addWidget(value, 1);
    return row;
}

} // namespace

EventFinderSettingsSection::EventFinderSettingsSection(QWidget *parent)
    : EventFinderSettingsSection([] { return AppleIntelligence::status(); }, parent)
{}

// The source must hold a function, because the constructor already calls it through showStatus()
// and an empty std::function throws.
EventFinderSettingsSection::EventFinderSettingsSection(StatusSource status, QWidget *parent)
    : FormSection(parent)
    , m_statusSource(std::move(status))
{
    setObjectName(QStringLiteral("eventFinderSettings"));
    setHeader(tr("Events from Images"))->setObjectName(QStringLiteral("eventFinderHeader"));

    const QString modelTitle = tr("On-device model");
    m_availability = FormStyle::label(QString(), TextStyle::Body, FormStyle::Tone::secondary);
    m_availability->setObjectName(QStringLiteral("eventFinderAvailability"));
    m_availability->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_availability->setAccessibleName(modelTitle);
    addRow(row(modelTitle, m_availability));

    const QString serverTitle = tr("Model server");
    m_server = new QLineEdit;
    m_server->setObjectName(QStringLiteral("eventFinderModelServer"));
    m_server->setAccessibleName(serverTitle);
    m_server->setPlaceholderText(tr("Off"));
    // Only a missing value is replaced by the default. A stored empty address stays empty, and the
    // placeholder "Off" shows.
    m_server->setText(UserDefaults::standard()
                          .string(serverKey())
                          .value_or(QString::fromLatin1(FoundationModels::kDefaultEndpoint)));
    addRow(row(serverTitle, m_server));
    // This signal also comes when the edit loses focus with nothing changed, so the result of
    // storeServer() decides whether to look again.
    connect(m_server, &QLineEdit::editingFinished, this, [this] {
        if (storeServer())
            refreshSoon();
    });

    QLabel *footer =
        FormStyle::label(tr("The text in an image is read on this computer, and the on-device "
                            "model finds the events on this computer too. Nothing is sent "
                            "anywhere."),
                         TextStyle::Footnote, FormStyle::Tone::secondary);
    footer->setObjectName(QStringLiteral("eventFinderFooter"));
    footer->setWordWrap(true);
    setFooter(footer);

    m_followUp.setInterval(kFollowUpIntervalMs);
    connect(&m_followUp, &QTimer::timeout, this, [this] {
        showStatus();
        // Counted down after the read, so the eighth timeout still updates the label before it
        // stops the timer.
        if (--m_followUpsLeft <= 0)
            m_followUp.stop();
    });
    showStatus();
}

EventFinderSettingsSection::~EventFinderSettingsSection()
{
    // The edit loses its focus while the widgets are taken down, after this part is gone.
    disconnect(m_server, nullptr, this, nullptr);
    // The edit still exists here, since QWidget deletes its children only after this body has run.
    storeServer();
}

QString EventFinderSettingsSection::availabilityText(AppleIntelligence::Status::Availability value)
{
    using Availability = AppleIntelligence::Status::Availability;
    switch (value) {
    case Availability::available:
        return QStringLiteral("Available");
    case Availability::notRunning:
        return QStringLiteral("Not running");
    case Availability::turnedOff:
        return QStringLiteral("Turned off");
    case Availability::gettingReady:
        return QStringLiteral("Getting ready");
    case Availability::unavailable:
        break;
    }
    return QStringLiteral("Unavailable");
}

void EventFinderSettingsSection::showEvent(QShowEvent *event)
{
    FormSection::showEvent(event);
    // Runs at every showing, so a server started or stopped while the section was hidden is
    // noticed.
    refreshSoon();
}

void EventFinderSettingsSection::refreshSoon()
{
    // This read may be the one that starts a check; the timed reads pick up its answer.
    showStatus();
    m_followUpsLeft = kFollowUps;
    // Starting a running timer begins its interval anew. With the count reset as well, a second
    // change within the four seconds gets its full eight reads.
    m_followUp.start();
}

void EventFinderSettingsSection::showStatus()
{
    const AppleIntelligence::Status status = m_statusSource();
    m_availability->setText(availabilityText(status.availability));
    // The message is empty when the model is available, which leaves the label without a tooltip.
    m_availability->setToolTip(status.message);
}

bool EventFinderSettingsSection::storeServer()
{
    UserDefaults &defaults = UserDefaults::standard();
    const QString address = m_server->text().trimmed();
    // Falls back to the default just as the constructor does, so an untouched default is not a
    // change and nothing is written for it.
    const QString stored = defaults.string(serverKey())
                               .value_or(QString::fromLatin1(FoundationModels::kDefaultEndpoint));
    if (address == stored)
        return false;
    // Must come before readSettings(), which takes the address from the defaults. An empty address
    // is stored as such and not removed, because a missing one would bring the default back.
    defaults.setString(serverKey(), address);
    AppleIntelligence::readSettings();
    return true;
}
