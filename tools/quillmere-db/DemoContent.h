/*
 * Holds the constant tables the demo generator draws from: the user's identities, contacts,
 * titles, places, notes, links, durations and birthdays. DemoDatabase.cpp reads them in two ways:
 * its random draws pick any entry with equal chance, while its hand-made items name some people
 * and notes by index. Reordering a table can therefore change who sends a fixed invitation. A draw
 * takes one number whatever the table's size, so a new entry changes which texts are picked but
 * does not shift later draws.
 */
#pragma once

// The words and people the demo database is made of. Texts are UTF-8.

#include "DemoEvent.h"

namespace demo {

// The user appears once per account, each time with an address that account lists as its own. The
// Work account lists this one with capitals, so comparing them has to ignore case.
inline constexpr Person kWorkSelf{"Alex Morgan", "alex.morgan@contoso.com"};
inline constexpr Person kGoogleSelf{"Alex Morgan", "alex.morgan@gmail.com"};
inline constexpr Person kBoardroom{"Boardroom 12F", "boardroom.12f@contoso.com"};

// Hand-made meetings use indexes 0 to 6, so keep at least seven entries. The comma in the first
// name matters in iCalendar, where a parameter value holding one has to be quoted.
inline constexpr Person kColleagues[] = {
    {"Whitfield, Dana", "dana.whitfield@contoso.com"},
    {"Priya Raman", "priya.raman@contoso.com"},
    {"Marcus Lee", "marcus.lee@contoso.com"},
    {"Lena Fischer", "lena.fischer@contoso.com"},
    {"Tom Okafor", "tom.okafor@contoso.com"},
    {"田中 愛子 (Aiko Tanaka)", "aiko.tanaka@contoso.co.jp"},
    {"Sofia Álvarez", "sofia.alvarez@contoso.com"},
    {"Ben Carter", "ben.carter@contoso.com"},
};

// The hand-made Google invitations use indexes 0 to 4, so all five entries are needed.
inline constexpr Person kFriends[] = {
    {"Sam Rivera", "sam.rivera@gmail.com"},     {"Priya Patel", "priya.patel@gmail.com"},
    {"Chris Young", "chris.young@outlook.com"}, {"Jamie Morgan", "jamie.morgan@gmail.com"},
    {"Noor Haddad", "noor.haddad@icloud.com"},
};

inline constexpr const char *kHomeTitles[] = {
    "Dentist appointment",
    "Haircut",
    "Car service",
    "Groceries",
    "Pick up dry cleaning",
    "Yoga class",
    "Plumber visit",
    "Farmers market",
    "Dinner with Sam & Priya",
    "Gym",
    "Vet appointment – Biscuit",
    "Coffee with Jordan",
    "Library returns",
    "Bike repair",
    "Pottery class",
    "Movie night",
    "Call the insurance",
    "Tennis with Noor",
    "Massage",
    "Pay credit card bill",
};

inline constexpr const char *kFamilyTitles[] = {
    "Soccer game",
    "School play",
    "Family dinner",
    "Swim lessons",
    "Grandma's visit",
    "Zoo trip",
    "Birthday party at the Kims'",
    "Piano recital",
    "Pancake breakfast",
    "Pediatrician",
    "Camping trip",
    "Science fair",
    "Beach day",
    "Playdate with Ava",
    "Museum of Natural History",
    "Leo's karate",
    "Emma's art class",
    "Bake sale",
};

inline constexpr const char *kGoogleTitles[] = {
    "Lunch with Chris", "Run club",         "Climbing gym", "Volunteer shift",  "Board game night",
    "Photography walk", "Call with Taylor", "Hackathon",    "Meetup: Rust NYC", "Brunch",
    "Spanish class",    "Open mic",         "Trivia night", "Bouldering",       "Podcast recording",
};

inline constexpr const char *kJamieTitles[] = {
    "Jamie – yoga",      "Jamie – late shift",      "Jamie's book club",       "Jamie – dentist",
    "Jamie out of town", "Jamie – choir rehearsal", "Jamie – conference call",
};

inline constexpr const char *kWorkTitles[] = {
    "Sprint planning",
    "1:1 with Priya",
    "Design review",
    "Standup",
    "Customer call – Northwind",
    "Interview: Senior Engineer",
    "Architecture sync",
    "Budget review",
    "All hands",
    "Lunch & learn",
    "Retro",
    "Roadmap workshop",
    "Vendor demo",
    "Security training",
    "Hiring debrief",
    "Focus time",
    "Incident review",
    "OKR check-in",
    "Release go/no-go",
    "Pairing session",
};

// Used only for whole-day events, since the bulk writer asks for these with a 100 percent all-day
// chance.
inline constexpr const char *kLeaveTitles[] = {
    "Priya – PTO",     "Marcus – out of office", "Lena – parental leave", "Tom – conference",
    "Aiko – sick day", "Sofia – vacation",       "Ben – training",
};

inline constexpr const char *kPersonalTitles[] = {
    "Journal",    "Read",          "Guitar practice", "Call the bank",    "Tax documents",
    "Meditation", "Plan vacation", "Sort photos",     "Clean the fridge", "Language exchange",
};

// Commas are part of the text here; iCalendar escapes them in a text value.
inline constexpr const char *kLocations[] = {
    "Home",
    "Conference Room 4B",
    "Microsoft Teams Meeting",
    "https://zoom.us/j/5551234567",
    "Blue Bottle Coffee, 160 Berry St, Brooklyn, NY 11249",
    "Central Park – Sheep Meadow",
    "Whole Foods Market, Union Square",
    "Prospect Park Tennis Center",
    "New York Public Library, 476 5th Ave",
    "Dr. Alvarez, Suite 300",
    "Smørrebrød Café, Nørrebro",
    "Building 7, Floor 3",
};

// The \n sequences are real line breaks, which an iCalendar text value has to carry in escaped
// form.
inline constexpr const char *kPlainNotes[] = {
    "Bring the paperwork.",
    "Parking is on the street; the garage is closed on weekends.",
    "Agenda:\n- status\n- risks\n- next steps",
    "Confirmation number: QX7-22841",
    "Remember to ask about the follow-up appointment, and whether the results are in.",
    "Dial-in: +1 555 0100, PIN 4242#",
};

// Adjacent literals join into one note, so a comma dropped between notes would merge them
// silently. Entries 0 and 1 also serve the hand-made hike and concert.
inline constexpr const char *kHtmlNotes[] = {
    "<b>Meeting point:</b> the trailhead parking lot<br>Bring water, snacks &amp; "
    "sunscreen.<br><a href=\"https://www.alltrails.com/\">Trail map</a>",
    "<p>Doors at 7pm.</p><ul><li>Opener: <i>Muna</i></li><li>Main set 9pm</li></ul>"
    "<p>Tickets in the <a href=\"https://www.ticketmaster.com/\">app</a>.</p>",
    "<span>Join with Google Meet: <a href=\"https://meet.google.com/xyz-abcd-efg\">"
    "meet.google.com/xyz-abcd-efg</a></span><br><br>Learn more about Meet at: "
    "https://support.google.com/a/users/answer/9282720",
};

inline constexpr const char *kUrls[] = {
    "https://example.com/event",
    "https://meet.google.com/xyz-abcd-efg",
    "https://teams.microsoft.com/l/meetup-join/19%3ameeting_demo",
    "https://www.eventbrite.com/e/123456789",
};

// Repeats act as weights: 60 minutes fills three of the seven slots and so comes up three times in
// seven.
inline constexpr int kDurations[] = {30, 45, 60, 60, 60, 90, 120};
// Weighted the same way, with 15 drawn twice as often as any other value; 1440 minutes is one day.
inline constexpr int kAlarmMinutes[] = {5, 10, 15, 15, 30, 60, 1440};

// The date must exist in the calendar, because it becomes the start of a yearly series as it
// stands.
struct Birthday {
    const char *name;
    int year;
    int month;
    int day;
};

// Each name must give a distinct slug, since that alone makes the UID and file name. Letters
// outside ASCII drop out, so "Zoë Laurent" becomes "zo-laurent". The 29 February entry recurs only
// in leap years under a plain yearly rule.
inline constexpr Birthday kBirthdayList[] = {
    {"Jamie Morgan", 1986, 4, 12},   {"Emma Morgan", 2015, 9, 3},
    {"Leo Morgan", 2018, 1, 27},     {"Margaret Morgan", 1952, 11, 30},
    {"Sam Rivera", 1988, 7, 19},     {"Priya Patel", 1990, 2, 14},
    {"Chris Young", 1985, 12, 24},   {"Noor Haddad", 1992, 6, 6},
    {"Dana Whitfield", 1979, 3, 15}, {"Tom Okafor", 1991, 10, 31},
    {"Zoë Laurent", 1989, 5, 21},    {"Henrik Ståhl", 1983, 8, 8},
    {"Leap Day Larry", 1996, 2, 29}, {"Ava Kim", 2016, 3, 1},
    {"Marcus Lee", 1987, 1, 1},      {"Aiko Tanaka", 1993, 12, 31},
};

} // namespace demo
