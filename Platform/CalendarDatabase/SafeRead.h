#pragma once

// Reading what other programs put in the calendar folder. Files come from every producer on
// the internet and from anyone who can write to the folder, so they are read only when they
// are regular files, never with a call that could block on a FIFO or a device, and only up to
// a size; and their text goes to libical's parser only when it stays within what the parser
// handles quickly and without deep recursion. One bad file then costs at most itself.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

#include <sys/stat.h>

namespace caldb::safe {

// The largest item file that is read or rewritten: far beyond any real event or whole-calendar
// export (a 1 MB export holds about 1,500 events). libical needs about 0.1 s and 9 MB for each
// megabyte of ordinary events, and up to ten times that for a file of tiny properties.
inline constexpr qsizetype kMaxItemBytes = 16 * 1024 * 1024;
// Metadata files hold one short value (or a few addresses).
inline constexpr qsizetype kMaxMetadataBytes = 64 * 1024;

// Components nest three deep in real files (VCALENDAR, VEVENT, VALARM). libical frees and
// writes components recursively, so deep nesting would exhaust the stack.
inline constexpr int kMaxNestingDepth = 16;
// libical reads a line in 79-byte pieces and looks for its end again from each piece, so one
// unfolded line costs time that grows with its square: 512 KiB takes about 25 ms, 1 MiB 70 ms,
// 10 MiB 9 s. Folded lines (the norm) cost time in proportion to their length.
inline constexpr qsizetype kMaxPhysicalLineBytes = 512 * 1024;
// For each parameter, and for each value of a list, libical looks through the rest of the
// content line again. A line may therefore have at most this many separators (';' and ','
// that are not escaped) times its length in bytes: about 30 ms of work at worst.
inline constexpr qint64 kMaxSeparatorWork = qint64(1) << 26;

enum class ReadStatus : quint8 {
    Read,       // `bytes` holds the whole file
    Unopenable, // missing, or not ours to read
    NotRegular, // a FIFO, device, socket or folder: never read
    TooLarge,   // more than the cap: not read
    Failed,     // a read error
};

struct FileContents {
    ReadStatus status = ReadStatus::Unopenable;
    struct stat info {}; // of the open file; valid unless Unopenable
    QByteArray bytes;
};

// Whether a symbolic link at the path itself is followed (a link is Unopenable otherwise).
enum class Links : quint8 { Follow, Refuse };

// Reads the file at `path` when it is a regular file of at most `maxBytes` bytes. Opening
// does not block (a FIFO would wait for a writer forever), and the file's type and size are
// taken from the open file, so a file swapped in after listing is judged as what it is.
[[nodiscard]] FileContents readRegularFile(const QString &path, qsizetype maxBytes,
                                           Links links = Links::Follow);

// Called with the first physical line of each content line (without its line feed), in order.
using LineVisitor = std::function<void(QByteArrayView)>;

// True when `text` may be given to libical's parser: at most kMaxItemBytes, components nested
// at most kMaxNestingDepth deep, no physical line longer than kMaxPhysicalLineBytes and no
// content line beyond kMaxSeparatorWork. Lines are unfolded and BEGIN/END recognised exactly
// as libical does, so the depth counted is never below the depth libical would build.
[[nodiscard]] bool fitsParser(QByteArrayView text, const LineVisitor &visitLine = {});

} // namespace caldb::safe
