#pragma once

// The footer of a Google account's section: why a shared calendar may be missing, and a link
// to the page where the user ticks which of the account's calendars sync.

#include "FormStyle.h"

#include <QUrl>
#include <QWidget>

class GoogleSyncFooter : public QWidget {
    Q_OBJECT

public:
    explicit GoogleSyncFooter(const QUrl &url, QWidget *parent = nullptr);

    [[nodiscard]] FormLink *link() const { return m_link; }

private:
    FormLink *m_link;
};
