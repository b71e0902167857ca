/*
 * Runs one table of texts through the two classifiers, for event UIDs and for calendar titles, and
 * checks both answers on each row.
 */
#include "GoogleIdentifiers.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

// Both expectations stand in each row, so a text meant for one classifier is also tried on the
// other.
struct GoogleTextCase {
    const char *name;
    const char *text;
    bool eventUID;
    bool calendarTitle;
};

// GoogleTest finds this through the type's namespace, so it must stay beside the struct.
void PrintTo(const GoogleTextCase &row, std::ostream *out)
{
    *out << row.name;
}

class GoogleIdentifiersTest : public ::testing::TestWithParam<GoogleTextCase> {};

TEST_P(GoogleIdentifiersTest, TellsGoogleTextsByTheirEnd)
{
    const GoogleTextCase &row = GetParam();
    const QString text = QString::fromUtf8(row.text);
    EXPECT_EQ(GoogleIdentifiers::isGoogleEventUID(text), row.eventUID);
    EXPECT_EQ(GoogleIdentifiers::isGoogleCalendarTitle(text), row.calendarTitle);
}

// The lambda turns row names into test names, so they must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, GoogleIdentifiersTest,
    ::testing::Values(
        GoogleTextCase{"eventUID", "7kukuqrfedlm2f9t0v5n1g3ifc@google.com", true, false},
        GoogleTextCase{"eventUIDInCapitals", "7KUKUQ@Google.COM", true, false},
        GoogleTextCase{"otherServiceUID", "040000008200E00074C5B7101A82E008@outlook.com", false,
                       false},
        GoogleTextCase{"suffixNotAtTheEnd", "abc@google.com.example.org", false, false},
        GoogleTextCase{"bareSuffix", "@google.com", true, false},
        GoogleTextCase{"gmailOwner", "ana.lima@gmail.com", false, true},
        GoogleTextCase{"googlemailOwnerInCapitals", "Ana@GoogleMail.COM", false, true},
        GoogleTextCase{"secondaryCalendar", "c_1f0a9e@group.calendar.google.com", false, true},
        GoogleTextCase{"otherAddress", "ana@example.org", false, false},
        GoogleTextCase{"plainTitle", "Work", false, false},
        GoogleTextCase{"empty", "", false, false}),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
