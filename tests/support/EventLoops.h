#pragma once

// For widget tests of code that runs an event loop: the application's own, which a quit ends,
// and the one a question box runs while it waits for its answer.

#include "WindowClicks.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace testing_support {

// Whether the application's event loop ends, with no error, within `patienceMs` after `act`
// (run from the loop); it is ended by force otherwise.
inline bool quitsTheEventLoop(const std::function<void()> &act, int patienceMs = 5000)
{
    QTimer::singleShot(0, act);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    deadline.start(patienceMs);
    return QApplication::exec() == 0;
}

// Answers a question box that waits for its answer, with a click at the place of one of its
// buttons, once the box opens. The box is found as the application's active modal widget.
class QuestionAnswer {
public:
    // Clicks the button named `button` of the box named `box` each time one opens.
    QuestionAnswer(QString box, QString button)
        : m_box(std::move(box))
        , m_button(std::move(button))
    {
        m_poll.callOnTimeout([this] { answerIfAsked(); });
        m_poll.start(10);
    }

    // How often the box opened.
    [[nodiscard]] int asked() const { return m_asked; }
    // The text of the box that opened last.
    [[nodiscard]] const QString &text() const { return m_text; }

private:
    void answerIfAsked()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box->objectName() != m_box || !box->isVisible())
            return;
        ++m_asked;
        m_text = box->text();
        const auto *button = box->findChild<QPushButton *>(m_button);
        if (!button) {
            ADD_FAILURE() << "no button " << m_button.toStdString();
            box->reject();
            return;
        }
        clickAt(*button);
    }

    QString m_box;
    QString m_button;
    QTimer m_poll;
    int m_asked = 0;
    QString m_text;
};

} // namespace testing_support
