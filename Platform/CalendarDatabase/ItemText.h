#pragma once

// The bytes of one item file as content lines and components, so that a change can replace
// exactly the lines it means to change and leave every other byte as it was: line endings,
// folding, unknown parameters and components, escapes and lines outside the calendar.
// Private to the item writer.

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

#include <map>
#include <vector>

namespace caldb {

class ItemText {
public:
    // One content line: the physical lines it was folded into, with their line endings.
    struct Line {
        qsizetype begin = 0;
        qsizetype end = 0;
        QByteArray unfolded; // without line ending and folding
        QByteArray name;     // upper case; for BEGIN and END lines the component's name
        enum class Kind { Property, Begin, End } kind = Kind::Property;
    };

    // One component, BEGIN to END line.
    struct Component {
        int begin = 0; // line index
        int end = 0;   // line index of its END line
        QByteArray name;
        std::vector<int> properties; // its own property lines, in order
        std::vector<int> children;   // component indexes, in order
    };

    explicit ItemText(QByteArray text);

    [[nodiscard]] const QByteArray &text() const { return m_text; }
    // "\r\n" when the file's first line ends so, else "\n".
    [[nodiscard]] const QByteArray &lineEnding() const { return m_lineEnding; }
    [[nodiscard]] const std::vector<Line> &lines() const { return m_lines; }
    [[nodiscard]] const std::vector<Component> &components() const { return m_components; }
    // The components outside any other, in order.
    [[nodiscard]] const std::vector<int> &topLevel() const { return m_topLevel; }
    // False when BEGIN and END lines do not pair up.
    [[nodiscard]] bool isWellFormed() const { return m_wellFormed; }

    // The bytes of `line` (all its physical lines) and of a component.
    [[nodiscard]] QByteArray bytesOf(int line) const;
    [[nodiscard]] QByteArray bytesOfComponent(int component) const;

    // `unfolded` folded at 75 octets (never inside a UTF-8 sequence), with `ending` after
    // each physical line.
    [[nodiscard]] static QByteArray fold(const QByteArray &unfolded, const QByteArray &ending);

private:
    QByteArray m_text;
    QByteArray m_lineEnding;
    std::vector<Line> m_lines;
    std::vector<Component> m_components;
    std::vector<int> m_topLevel;
    bool m_wellFormed = true;
};

// Changes to an ItemText, made into new text at once.
class ItemPatch {
public:
    explicit ItemPatch(const ItemText &text)
        : m_text(text)
    {}

    // Replaces line `line` (and nothing else) with `bytes`, line endings included.
    void replace(int line, QByteArray bytes) { m_replaced[line] = std::move(bytes); }
    void remove(int line) { m_replaced[line] = QByteArray(); }
    // Lines `first` to `last`, both included.
    void removeRange(int first, int last);
    // Puts `bytes` before line `line`, after anything put there before.
    void insertBefore(int line, const QByteArray &bytes) { m_inserted[line] += bytes; }
    // Puts `bytes` at the end of the text (a line ending first when the text lacks one).
    void append(const QByteArray &bytes) { m_appended += bytes; }

    [[nodiscard]] QByteArray result() const;

private:
    const ItemText &m_text;
    std::map<int, QByteArray> m_replaced;
    std::map<int, QByteArray> m_inserted;
    QByteArray m_appended;
};

// A content line taken apart: "NAME;PARAM=...;PARAM=...:value". Parameter texts are kept
// as written, quotes included.
struct ContentLine {
    QByteArray name;
    QByteArrayList parameters; // "NAME=value" as written
    QByteArray value;

    [[nodiscard]] static ContentLine parse(const QByteArray &unfolded);
    [[nodiscard]] QByteArray text() const;
    // Drops the parameters named `name` (case-insensitive).
    void removeParameter(QByteArrayView parameter);
    // Sets the parameter to `parameterValue`, in the place of the first of that name, or at
    // the end.
    void setParameter(QByteArrayView parameter, const QByteArray &parameterValue);
};

} // namespace caldb
