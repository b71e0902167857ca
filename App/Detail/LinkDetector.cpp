#include "LinkDetector.h"

#include "Detail/ValidUtf16.h"

#include <QRegularExpression>
#include <QString>

namespace LinkDetector {
namespace {

// Each alternative may begin only where no character of its own kind precedes it, so a run of
// letters is tried once and not from each of its letters; possessive runs never backtrack.
const QRegularExpression &linkPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?<![\w+.\-])(?<scheme>[A-Za-z][A-Za-z0-9+.\-]*+://|mailto:)[^\s<>"]++)"
                       R"(|(?<![\w.\-])(?<www>www\.)[^\s<>"]++)"
                       R"(|(?<![\w.%+\-])(?<email>[\w.%+\-]++@[\w\-]++(?:\.[\w\-]++)++))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Drops the sentence punctuation after a link ("see https://a.org/x." ) and a closing bracket
// that the link did not open ("(https://a.org/x)"), keeping "https://en.wikipedia.org/wiki/
// Mercury_(planet)" whole.
qsizetype trimmedLength(QStringView link)
{
    qsizetype length = link.size();
    while (length > 0) {
        const QChar last = link[length - 1];
        if (QStringView(u".,;:!?'\"").contains(last)) {
            --length;
            continue;
        }
        const auto unopened = [&](QChar open, QChar close) {
            const QStringView part = link.first(length);
            return last == close && part.count(close) > part.count(open);
        };
        if (unopened(u'(', u')') || unopened(u'[', u']') || unopened(u'{', u'}')) {
            --length;
            continue;
        }
        break;
    }
    return length;
}

// A bare address needs a top-level domain of two or more letters ("a@b.de", not "a@b.1").
bool hasTopLevelDomain(QStringView address)
{
    const QStringView top = address.sliced(address.lastIndexOf(u'.') + 1);
    if (top.size() < 2)
        return false;
    for (const QChar c : top) {
        if (!c.isLetter())
            return false;
    }
    return true;
}

} // namespace

std::optional<Link> find(QStringView text, qsizetype from)
{
    // Checked once here rather than by every match, so skipping many false candidates stays
    // linear.
    QString repaired;
    if (!text.isValidUtf16()) {
        repaired = detail_text::withValidUtf16(text);
        text = repaired;
    }
    const QRegularExpression &pattern = linkPattern();
    qsizetype position = from;
    while (position < text.size()) {
        const QRegularExpressionMatch match =
            pattern.match(text, position, QRegularExpression::NormalMatch,
                          QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!match.hasMatch())
            return std::nullopt;
        const qsizetype start = match.capturedStart();
        const QStringView found = match.capturedView();
        position = match.capturedEnd();
        if (match.hasCaptured(u"email")) {
            // Only whole addresses: the domain must end in a real top-level domain, and a
            // trailing full stop ends the sentence, not the address.
            const qsizetype length = trimmedLength(found);
            const QStringView address = found.first(length);
            if (!hasTopLevelDomain(address))
                continue;
            return Link{start, length,
                        QUrl(QStringLiteral("mailto:") + address.toString(), QUrl::TolerantMode)};
        }
        const qsizetype length = trimmedLength(found);
        const qsizetype prefix =
            match.capturedLength(match.hasCaptured(u"scheme") ? u"scheme" : u"www");
        if (length <= prefix)
            continue; // "https://" with nothing after it
        const QString link = found.first(length).toString();
        const QUrl url = match.hasCaptured(u"www")
                             ? QUrl(QStringLiteral("http://") + link, QUrl::TolerantMode)
                             : QUrl(link, QUrl::TolerantMode);
        return Link{start, length, url};
    }
    return std::nullopt;
}

} // namespace LinkDetector
