/*
 * Checks that DialogUpdatePresenter puts up real windows and hands the clicked choice to the
 * caller's callback. Each test finds the window by object name among the visible top-level
 * widgets, clicks a button found by its text and compares what the callback received. Each pass
 * then waits until the window is destroyed, so the next pass cannot pick up the earlier one.
 */
#include "DialogUpdatePresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

QWidget *shownWindow(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // A window that was created but not shown counts as missing.
        if (widget->objectName() == name && widget->isVisible())
            return widget;
    }
    return nullptr;
}

QAbstractButton *button(QWidget &window, const QString &text)
{
    for (QAbstractButton *candidate : window.findChildren<QAbstractButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

UpdateItem release()
{
    UpdateItem item;
    item.version = QVersionNumber(1, 4, 0);
    item.versionText = QStringLiteral("1.4.0");
    // Has a tag and a line break on purpose: read as markup, the text would come back as "Faster
    // agenda." without its tags, and the comparison would fail.
    item.notes = QStringLiteral("<b>Faster</b> agenda.\nFewer crashes.");
    return item;
}

TEST(DialogUpdatePresenterTest, OfferShowsVersionAndNotesAndAnswersOnce)
{
    for (const auto &[buttonText, install] :
         {std::pair{QStringLiteral("Install Update"), true}, {QStringLiteral("Later"), false}}) {
        SCOPED_TRACE(buttonText.toStdString());
        DialogUpdatePresenter presenter;
        std::vector<bool> answers;
        presenter.offerUpdate(release(), QStringLiteral("1.2.0"),
                              [&answers](bool answer) { answers.push_back(answer); });

        const QPointer<QWidget> dialog = shownWindow(QStringLiteral("updateAvailableDialog"));
        ASSERT_TRUE(dialog);
        QStringList labels;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            labels.append(label->text());
        EXPECT_TRUE(labels.contains(QStringLiteral("Version 1.4.0 is available")));
        const auto *notes = dialog->findChild<QPlainTextEdit *>(QStringLiteral("releaseNotes"));
        ASSERT_NE(notes, nullptr);
        // The feed's notes as written, never read as markup.
        EXPECT_EQ(notes->toPlainText(), release().notes);

        QAbstractButton *choice = button(*dialog, buttonText);
        ASSERT_NE(choice, nullptr);
        choice->click();
        // Comparing the whole list catches a repeated call as well as a wrong value: {true, true}
        // differs from {true}.
        EXPECT_EQ(answers, std::vector<bool>{install});
        // The QPointer turns null when the dialog is destroyed; qWaitFor runs the event loop
        // meanwhile, which a deferred deletion needs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5'000));
    }
}

TEST(DialogUpdatePresenterTest, AutomaticChecksQuestionAnswersWithTheChoice)
{
    for (const auto &[buttonText, check] : {std::pair{QStringLiteral("Check Automatically"), true},
                                            {QStringLiteral("Don't Check"), false}}) {
        SCOPED_TRACE(buttonText.toStdString());
        DialogUpdatePresenter presenter;
        std::optional<bool> answer;
        presenter.askAutomaticChecks([&answer](bool given) { answer = given; });
        const QPointer<QWidget> box = shownWindow(QStringLiteral("automaticChecksQuestion"));
        ASSERT_TRUE(box);
        QAbstractButton *choice = button(*box, buttonText);
        ASSERT_NE(choice, nullptr);
        choice->click();
        // An optional that was never set differs from false, so "Don't Check" cannot pass without
        // a callback.
        EXPECT_EQ(answer, check);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 5'000));
    }
}

} // namespace
