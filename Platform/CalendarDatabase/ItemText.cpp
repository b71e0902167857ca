/*
 * Splits the bytes of an item file into content lines and a tree of components, and builds changed
 * text from them. The constructor makes one pass that records byte ranges next to the unfolded
 * text, so lines can be read in unfolded form yet copied out exactly as they stood. ItemPatch
 * collects edits by line index and applies them in one go, which keeps the indexes valid while
 * edits are gathered. ContentLine takes a single unfolded line apart for parameter edits; its text
 * has to be folded again before it goes into a patch.
 */
#include "ItemText.h"

namespace caldb {

namespace {

// RFC 5545 folds content lines longer than this many octets.
constexpr qsizetype kFoldOctets = 75;

// False at the end of the text, which also ends the constructor's loop over physical lines.
bool isFoldContinuation(const QByteArray &text, qsizetype at)
{
    return at < text.size() && (text[at] == ' ' || text[at] == '\t');
}

// The name of a content line: up to the first ";" or ":".
QByteArray nameOf(const QByteArray &unfolded)
{
    qsizetype stop = 0;
    while (stop < unfolded.size() && unfolded[stop] != ';' && unfolded[stop] != ':')
        ++stop;
    return unfolded.left(stop).trimmed().toUpper();
}

// Where the value of a content line begins: after the first ":" outside quotes.
qsizetype valueStart(const QByteArray &unfolded)
{
    // In ATTENDEE;CN="a:b":mailto:x the colon inside the quotes is passed over and the value
    // begins at "mailto".
    bool quoted = false;
    for (qsizetype i = 0; i < unfolded.size(); ++i) {
        const char c = unfolded[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted)
            return i + 1;
    }
    // No colon, or only colons behind an opening quote that is never closed.
    return -1;
}

QByteArray parameterName(const QByteArray &parameter)
{
    const qsizetype equals = parameter.indexOf('=');
    return (equals < 0 ? parameter : parameter.left(equals)).trimmed().toUpper();
}

} // namespace

ItemText::ItemText(QByteArray text)
    : m_text(std::move(text))
{
    static constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");
    const qsizetype firstBreak = m_text.indexOf('\n');
    m_lineEnding =
        firstBreak > 0 && m_text[firstBreak - 1] == '\r' ? QByteArray("\r\n") : QByteArray("\n");
    // The byte order mark stays in m_text but belongs to no line, so that the first name reads
    // "BEGIN" without it; ItemPatch::result() copies it back.
    qsizetype pos = m_text.startsWith(kByteOrderMark) ? kByteOrderMark.size() : 0;
    // Indexes of the components not yet closed, innermost last. Indexes stay valid while
    // m_components grows, where pointers would not.
    std::vector<int> open;
    while (pos < m_text.size()) {
        Line line;
        line.begin = pos;
        // A content line runs on over the physical lines that begin with a blank.
        do {
            const qsizetype newline = m_text.indexOf('\n', pos);
            const qsizetype stop = newline < 0 ? m_text.size() : newline;
            QByteArray physical = m_text.mid(pos, stop - pos);
            if (physical.endsWith('\r'))
                physical.chop(1);
            // Exactly one blank is dropped from each continuation: "SUMMARY:ab" followed by two
            // blanks and "cd" unfolds to "SUMMARY:ab cd".
            if (pos == line.begin)
                line.unfolded = physical;
            else
                line.unfolded += physical.mid(1);
            pos = newline < 0 ? m_text.size() : newline + 1;
        } while (isFoldContinuation(m_text, pos));
        // The end lies past the line ending, where the next line begins, so the ranges put
        // together give back the text without gaps.
        line.end = pos;
        line.name = nameOf(line.unfolded);
        const int index = int(m_lines.size());
        if (line.name == "BEGIN" || line.name == "END") {
            const qsizetype start = valueStart(line.unfolded);
            line.kind = line.name == "BEGIN" ? Line::Kind::Begin : Line::Kind::End;
            // From here on the name is that of the component, and only `kind` tells BEGIN from
            // END.
            line.name = start < 0 ? QByteArray() : line.unfolded.mid(start).trimmed().toUpper();
        }
        m_lines.push_back(line);
        switch (line.kind) {
        case Line::Kind::Begin: {
            const int component = int(m_components.size());
            // The end stays -1 until the matching END line is met.
            m_components.push_back({index, -1, line.name, {}, {}});
            if (open.empty())
                m_topLevel.push_back(component);
            else
                m_components[open.back()].children.push_back(component);
            open.push_back(component);
            break;
        }
        case Line::Kind::End:
            // A stray END closes nothing: the open components stay open, and the text counts as
            // malformed.
            if (open.empty() || m_components[open.back()].name != line.name) {
                m_wellFormed = false;
                break;
            }
            m_components[open.back()].end = index;
            open.pop_back();
            break;
        case Line::Kind::Property:
            // Blank lines and lines outside a component are kept in m_lines only, so they survive
            // a patch without showing up as properties.
            if (!open.empty() && !line.unfolded.trimmed().isEmpty())
                m_components[open.back()].properties.push_back(index);
            break;
        }
    }
    if (!open.empty())
        m_wellFormed = false;
}

QByteArray ItemText::bytesOf(int line) const
{
    const Line &l = m_lines[std::size_t(line)];
    return m_text.mid(l.begin, l.end - l.begin);
}

QByteArray ItemText::bytesOfComponent(int component) const
{
    // The component must have been closed, since an end of -1 is no line index; isWellFormed()
    // guarantees that for every component.
    const Component &c = m_components[std::size_t(component)];
    const qsizetype begin = m_lines[std::size_t(c.begin)].begin;
    return m_text.mid(begin, m_lines[std::size_t(c.end)].end - begin);
}

QByteArray ItemText::fold(const QByteArray &unfolded, const QByteArray &ending)
{
    QByteArray folded;
    qsizetype pos = 0;
    qsizetype room = kFoldOctets;
    // 200 ASCII octets become pieces of 75, 74 and 51; each later piece has a blank before it, so
    // no physical line exceeds 75. Text of exactly 75 octets is not folded.
    while (unfolded.size() - pos > room) {
        qsizetype cut = pos + room;
        // Never between the bytes of one UTF-8 character.
        while (cut > pos + 1 && (uchar(unfolded[cut]) & 0xC0) == 0x80)
            --cut;
        folded += unfolded.mid(pos, cut - pos) + ending + ' ';
        pos = cut;
        room = kFoldOctets - 1; // the blank counts
    }
    folded += unfolded.mid(pos) + ending;
    return folded;
}

void ItemPatch::removeRange(int first, int last)
{
    // A range with `last` before `first` removes nothing.
    for (int line = first; line <= last; ++line)
        remove(line);
}

QByteArray ItemPatch::result() const
{
    const QByteArray &source = m_text.text();
    const auto &lines = m_text.lines();
    QByteArray out;
    out.reserve(source.size() + 1024);
    // Whatever precedes the first line, such as a byte order mark; without lines, the whole
    // source.
    out += source.left(lines.empty() ? source.size() : lines.front().begin);
    for (int i = 0; i < int(lines.size()); ++i) {
        // Insertions come out before the line and do not depend on its fate, so text inserted
        // before a removed line is still written.
        if (const auto inserted = m_inserted.find(i); inserted != m_inserted.end())
            out += inserted->second;
        // A removed line is a replacement by no bytes.
        if (const auto replaced = m_replaced.find(i); replaced != m_replaced.end())
            out += replaced->second;
        else
            out += source.mid(lines[std::size_t(i)].begin,
                              lines[std::size_t(i)].end - lines[std::size_t(i)].begin);
    }
    // An insertion at the index one past the last line lands here.
    if (const auto atEnd = m_inserted.find(int(lines.size())); atEnd != m_inserted.end())
        out += atEnd->second;
    if (!m_appended.isEmpty()) {
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += m_text.lineEnding();
        out += m_appended;
    }
    return out;
}

ContentLine ContentLine::parse(const QByteArray &unfolded)
{
    ContentLine line;
    const qsizetype start = valueStart(unfolded);
    // Leaves out the colon itself, which text() puts back.
    const QByteArray head = start < 0 ? unfolded : unfolded.left(start - 1);
    line.value = start < 0 ? QByteArray() : unfolded.mid(start);
    bool quoted = false;
    qsizetype partStart = 0;
    bool first = true;
    // Runs one step past the last character so that the final part, which no semicolon ends, is
    // taken too.
    for (qsizetype i = 0; i <= head.size(); ++i) {
        const bool atEnd = i == head.size();
        if (!atEnd && head[i] == '"')
            quoted = !quoted;
        if (atEnd || (head[i] == ';' && !quoted)) {
            const QByteArray part = head.mid(partStart, i - partStart);
            if (first)
                line.name = part;
            else
                line.parameters.append(part);
            first = false;
            partStart = i + 1;
        }
    }
    return line;
}

QByteArray ContentLine::text() const
{
    QByteArray out = name;
    for (const QByteArray &parameter : parameters)
        out += ';' + parameter;
    return out + ':' + value;
}

void ContentLine::removeParameter(QByteArrayView parameter)
{
    const QByteArray wanted = parameter.toByteArray().toUpper();
    parameters.removeIf([&](const QByteArray &p) { return parameterName(p) == wanted; });
}

void ContentLine::setParameter(QByteArrayView parameter, const QByteArray &parameterValue)
{
    const QByteArray wanted = parameter.toByteArray().toUpper();
    bool set = false;
    for (qsizetype i = 0; i < parameters.size();) {
        // The index stays put after a removal, because the next parameter has moved into its
        // place. With the parameters TZID=A, X=1, TZID=B, setting TZID to C leaves TZID=C, X=1.
        if (parameterName(parameters[i]) != wanted) {
            ++i;
            continue;
        }
        if (set) {
            parameters.removeAt(i);
            continue;
        }
        parameters[i] = parameter.toByteArray() + '=' + parameterValue;
        set = true;
        ++i;
    }
    if (!set)
        parameters.append(parameter.toByteArray() + '=' + parameterValue);
}

} // namespace caldb
