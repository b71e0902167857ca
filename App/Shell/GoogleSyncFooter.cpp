/*
 * Stacks a wrapped explanation above a link made from the given URL, both in footnote size and
 * both children of the footer, which therefore owns them.
 */
#include "GoogleSyncFooter.h"

#include <QVBoxLayout>

namespace {
constexpr int kItemSpacing = 6;
} // namespace

GoogleSyncFooter::GoogleSyncFooter(const QUrl &url, QWidget *parent)
    : QWidget(parent)
    , m_link(new FormLink(tr("Choose which Google calendars appear here "), url,
                          TextStyle::Footnote, QStringLiteral("arrow.up.forward"), this))
{
    setObjectName(QStringLiteral("googleSyncFooter"));
    m_link->setObjectName(QStringLiteral("googleSyncLink"));
    QLabel *explanation = FormStyle::label(
        tr("Calendars shared with you only appear once they\u2019re ticked on Google\u2019s "
           "sync page."),
        TextStyle::Footnote, FormStyle::Tone::secondary, this);
    explanation->setObjectName(QStringLiteral("googleSyncExplanation"));
    explanation->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    // Zero margins replace the style's defaults, so the footer adds no indent to the place its
    // parent layout gives it.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kItemSpacing);
    layout->addWidget(explanation);
    layout->addWidget(m_link);
}
