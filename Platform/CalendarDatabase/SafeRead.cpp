#include "SafeRead.h"

#include "FileNames.h"

#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace caldb::safe {

namespace {

// Lines this short cannot exceed kMaxSeparatorWork, whatever they hold.
constexpr qsizetype kSeparatorCheckLength = 8 * 1024;

bool isSeparator(char c)
{
    return c == ';' || c == ',';
}

// White space as libical trims it from the end of a property name.
bool isNameSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The separators of a content line (its raw text, folds included) that libical does not read
// as escaped. A fold between a backslash and a separator still escapes it once unfolded.
qint64 unescapedSeparators(QByteArrayView line)
{
    qint64 count = 0;
    char previous = '\0';
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
            i += 2; // the line feed and the white space that begins the continuation
            continue;
        }
        if (c == '\n') {
            ++i;
            continue;
        }
        if (isSeparator(c) && previous != '\\')
            ++count;
        previous = c;
    }
    return count;
}

// Decides whether a content line begins or ends a component, fed the unfolded line piece by
// piece. libical's name is the text before the first ';' or ':' (a quote or backslash before
// it makes a name that is neither), with white space trimmed from its end only.
class NameMatcher {
public:
    enum class Kind : quint8 { Undecided, Begin, End, Other };

    void reset()
    {
        m_kind = Kind::Undecided;
        m_length = 0;
        m_trailingSpace = false;
    }
    [[nodiscard]] Kind kind() const { return m_kind; }

    void feed(QByteArrayView piece)
    {
        for (qsizetype i = 0; i < piece.size() && m_kind == Kind::Undecided; ++i)
            take(piece[i]);
    }
    // A line without ';' or ':' has no name.
    void finish()
    {
        if (m_kind == Kind::Undecided)
            m_kind = Kind::Other;
    }

private:
    void take(char c)
    {
        if (c == ';' || c == ':') {
            m_kind = named("BEGIN") ? Kind::Begin : named("END") ? Kind::End : Kind::Other;
        } else if (isNameSpace(c)) {
            if (m_length == 0)
                m_kind = Kind::Other; // leading white space stays part of the name
            m_trailingSpace = true;
        } else if (m_trailingSpace || m_length == qsizetype(m_name.size())) {
            m_kind = Kind::Other;
        } else {
            m_name[std::size_t(m_length++)] = c;
        }
    }
    [[nodiscard]] bool named(const char *keyword) const
    {
        return qsizetype(std::strlen(keyword)) == m_length
               && qstrnicmp(m_name.data(), keyword, m_length) == 0;
    }

    Kind m_kind = Kind::Undecided;
    std::array<char, 5> m_name{};
    qsizetype m_length = 0;
    bool m_trailingSpace = false;
};

// One content line: its first physical line and the continuation lines folded into it.
struct ContentLine {
    qsizetype start = 0;
    qsizetype end = 0; // of its last physical line, line feed excluded
    bool emptyFirstLine = true;
    NameMatcher name;
};

// The part of a physical line that libical keeps when it unfolds: a carriage return before
// the line feed goes.
QByteArrayView unfoldedPiece(const char *data, qsizetype from, qsizetype end)
{
    if (end > from && data[end - 1] == '\r')
        --end;
    return QByteArrayView(data + from, end - from);
}

class ParserGuard {
public:
    explicit ParserGuard(QByteArrayView text)
        : m_data(text.data())
        , m_size(text.size())
    {}

    bool check(const LineVisitor &visitLine)
    {
        for (qsizetype pos = 0; pos < m_size;) {
            const auto *newline = static_cast<const char *>(
                std::memchr(m_data + pos, '\n', std::size_t(m_size - pos)));
            const qsizetype end = newline ? newline - m_data : m_size;
            if (end - pos > kMaxPhysicalLineBytes)
                return false;
            // libical folds a line that starts with white space into the one before, unless
            // that one was empty.
            const bool continuation =
                pos > 0 && (m_data[pos] == ' ' || m_data[pos] == '\t') && !m_line.emptyFirstLine;
            if (continuation) {
                m_line.name.feed(unfoldedPiece(m_data, pos + 1, end));
                m_line.end = end;
            } else {
                if (!finishLine())
                    return false;
                m_line.start = pos;
                m_line.end = end;
                m_line.emptyFirstLine = end == pos;
                m_line.name.reset();
                m_line.name.feed(unfoldedPiece(m_data, pos, end));
                if (visitLine)
                    visitLine(QByteArrayView(m_data + pos, end - pos));
            }
            pos = newline ? end + 1 : m_size;
        }
        return finishLine();
    }

private:
    bool finishLine()
    {
        const qsizetype length = m_line.end - m_line.start;
        if (length > kSeparatorCheckLength
            && unescapedSeparators(QByteArrayView(m_data + m_line.start, length)) * length
                   > kMaxSeparatorWork)
            return false;
        m_line.name.finish();
        switch (m_line.name.kind()) {
        case NameMatcher::Kind::Begin:
            return ++m_depth <= kMaxNestingDepth;
        case NameMatcher::Kind::End:
            m_depth = std::max(0, m_depth - 1); // libical ignores an END without a BEGIN
            break;
        case NameMatcher::Kind::Undecided:
        case NameMatcher::Kind::Other:
            break;
        }
        m_line = ContentLine{m_line.end, m_line.end, true, {}};
        return true;
    }

    const char *m_data;
    const qsizetype m_size;
    ContentLine m_line;
    int m_depth = 0;
};

} // namespace

FileContents readRegularFile(const QString &path, qsizetype maxBytes, Links links)
{
    FileContents contents;
    const int fd =
        ::open(encodeFileName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
                                                     | (links == Links::Refuse ? O_NOFOLLOW : 0));
    if (fd < 0)
        return contents;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &contents.info) != 0) {
        contents.status = ReadStatus::Failed;
        return contents;
    }
    if (!S_ISREG(contents.info.st_mode)) {
        contents.status = ReadStatus::NotRegular;
        return contents;
    }
    if (contents.info.st_size > maxBytes) {
        contents.status = ReadStatus::TooLarge;
        return contents;
    }
    contents.bytes.reserve(qsizetype(contents.info.st_size));
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count == 0)
            break;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            contents.status = ReadStatus::Failed;
            contents.bytes.clear();
            return contents;
        }
        // The file may grow while it is read.
        if (contents.bytes.size() + count > maxBytes) {
            contents.status = ReadStatus::TooLarge;
            contents.bytes.clear();
            return contents;
        }
        contents.bytes.append(buffer.data(), qsizetype(count));
    }
    contents.status = ReadStatus::Read;
    return contents;
}

bool fitsParser(QByteArrayView text, const LineVisitor &visitLine)
{
    if (text.size() > kMaxItemBytes)
        return false;
    return ParserGuard(text).check(visitLine);
}

} // namespace caldb::safe
