/*
 * Checks how raw lists of calendar identifiers become mirror groups, and what the object built
 * from them answers about members, ranks, keys, visibility and equality. Each test builds its own
 * CalendarMirrors from literal lists and reads it back, so the tests share only the constant
 * identifiers. Tables of rows run through one loop, with the row name attached to a failure.
 */
#include "CalendarMirrors.h"

#include "Printers.h"

#include <gtest/gtest.h>

namespace {

const QString a = QStringLiteral("a");
const QString b = QStringLiteral("b");
const QString c = QStringLiteral("c");
const QString d = QStringLiteral("d");

TEST(CalendarMirrorsTest, BuildsDisjointGroupsOfAtLeastTwoInOrder)
{
    struct Row {
        const char *name;
        QList<QStringList> raw;
        QList<QStringList> groups;
    };
    // Lists are taken in order and the first one to name an identifier keeps it. From {a, b}, {b,
    // c, d} the second list loses b and stays as {c, d}; from {a, b}, {b, c} it is left with c
    // alone and goes away.
    const QList<Row> rows = {
        {"nothing", {}, {}},
        {"one group", {{a, b, c}}, {{a, b, c}}},
        {"later list loses a claimed member and falls below two", {{a, b}, {b, c}}, {{a, b}}},
        {"later list keeps what is left", {{a, b}, {b, c, d}}, {{a, b}, {c, d}}},
        {"repeated identifier within a list", {{a, a, b}}, {{a, b}}},
        {"repeats alone do not make a group", {{a, a}}, {}},
        {"dropped list claims nothing", {{a}, {a, b}}, {{a, b}}},
        {"empty lists are dropped", {{}, {c, d}}, {{c, d}}},
        {"order within a group is kept", {{c, a, b}}, {{c, a, b}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CalendarMirrors mirrors(row.raw);
        EXPECT_EQ(mirrors.groups(), row.groups);
        // The index holds exactly the grouped identifiers, each pointing at its group.
        qsizetype grouped = 0;
        for (qsizetype position = 0; position < row.groups.size(); ++position) {
            for (const QString &id : row.groups[position]) {
                EXPECT_EQ(mirrors.index().value(id, -1), position) << id.toStdString();
                ++grouped;
            }
        }
        // Catches identifiers left behind by a dropped list: {a, b}, {b, c} groups two, so an
        // index of three would still hold c.
        EXPECT_EQ(mirrors.index().size(), grouped);
    }
}

TEST(CalendarMirrorsTest, AnswersForGroupedAndLoneCalendars)
{
    const CalendarMirrors mirrors({{c, a, b}});

    EXPECT_EQ(mirrors.linked(a), (QStringList{c, a, b}));
    EXPECT_EQ(mirrors.rank(c), 0);
    EXPECT_EQ(mirrors.rank(a), 1);
    EXPECT_EQ(mirrors.rank(b), 2);
    EXPECT_EQ(mirrors.key(b), c);

    // A calendar in no group acts as a group of one: linked to itself, first in rank, its own key.
    EXPECT_EQ(mirrors.linked(d), QStringList{d});
    EXPECT_EQ(mirrors.rank(d), 0);
    EXPECT_EQ(mirrors.key(d), d);

    const CalendarMirrors none;
    EXPECT_EQ(none, CalendarMirrors(QList<QStringList>()));
    EXPECT_EQ(none.linked(a), QStringList{a});
    EXPECT_EQ(none.key(a), a);
}

TEST(CalendarMirrorsTest, AGroupIsHiddenOnlyWhenEveryMemberIs)
{
    const CalendarMirrors mirrors({{a, b}});
    struct Row {
        const char *name;
        QString id;
        QSet<QString> hidden;
        bool visible;
    };
    const QList<Row> rows = {
        {"nothing hidden", a, {}, true},
        {"one member hidden, asked for it", a, {a}, true},
        {"one member hidden, asked for the other", b, {a}, true},
        {"every member hidden", a, {a, b}, false},
        {"every member hidden, asked for the other", b, {a, b}, false},
        {"lone calendar hidden", c, {c}, false},
        {"lone calendar, another hidden", c, {a, b, d}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mirrors.isVisible(row.id, row.hidden), row.visible);
    }
}

TEST(CalendarMirrorsTest, EqualityComparesGroupsInOrder)
{
    // The raw lists differ but the groups don't: a is taken, so {a, c} falls to c alone and is
    // dropped, which leaves c free for {c, d}.
    EXPECT_EQ(CalendarMirrors({{a, b}, {c, d}}), CalendarMirrors({{a, b}, {a, c}, {c, d}}));
    EXPECT_NE(CalendarMirrors({{a, b}, {c, d}}), CalendarMirrors({{c, d}, {a, b}}));
    EXPECT_NE(CalendarMirrors({{a, b}}), CalendarMirrors({{b, a}}));
}

} // namespace
