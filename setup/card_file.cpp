#include "setup/card_file.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace card_io {

namespace {
StepHook g_hook;
int g_step = 0;
} // namespace

void set_step_hook(StepHook hook) {
    g_hook = std::move(hook);
    g_step = 0;
}

// Whether the next change to the card may be made.
static bool may_change() {
    return !g_hook || g_hook(g_step++);
}

} // namespace card_io

namespace {

using card_io::may_change;

constexpr qsizetype kChunk = 16 * 1024;

// Why a file that is there is not read or written: a link leads to a file elsewhere, never the
// card's own; a FIFO or a device is no file the scale wrote. Empty for a regular file.
QString not_regular(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return QStringLiteral("KL.Dat is a symbolic link, not the card's own file.");
    if (!S_ISREG(st.st_mode)) return QStringLiteral("KL.Dat is not a regular file.");
    return QString();
}

// Opens `path` for reading without waiting on a FIFO or a device and without following a link,
// and keeps the descriptor only for a regular file; -1 otherwise, with the reason for a file that
// is not a regular one (a missing file or drive is told by the plain message).
int open_regular(const QString& path, struct stat& st, QString* why) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    const bool known = fd >= 0 ? ::fstat(fd, &st) == 0 : ::lstat(name.constData(), &st) == 0;
    if (fd >= 0 && known && S_ISREG(st.st_mode)) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    if (fd >= 0) ::close(fd);
    if (why) *why = known ? not_regular(st) : QString();
    return -1;
}

// Counts the lines of bytes given a slice at a time: CR LF, LF and CR alone each end a line, and
// bytes after the last line end are a line too.
struct LineCount {
    int lines = 0;
    bool open_line = false; // bytes since the last line end
    bool after_cr = false;
    void add(const char* p, qint64 n) {
        for (qint64 i = 0; i < n; ++i) {
            const char c = p[i];
            if (c == '\n' && after_cr) {
                after_cr = false;
                continue;
            }
            after_cr = c == '\r';
            if (c == '\n' || c == '\r') {
                ++lines;
                open_line = false;
            } else {
                open_line = true;
            }
        }
    }
    int total() const { return lines + (open_line ? 1 : 0); }
};

bool write_all(int fd, const char* data, qint64 n) {
    while (n > 0) {
        if (!may_change()) return false;
        const ssize_t w = ::write(fd, data, size_t(n));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= w;
    }
    return true;
}

bool flush(int fd) {
    return may_change() && ::fsync(fd) == 0;
}

// Copies what `from` holds from byte `at` on to the end of `to`, looking again at its size until
// nothing more came, so that bytes another writer appends meanwhile are copied too.
bool copy_tail(int from, off_t& at, int to, LineCount& count) {
    char chunk[kChunk];
    for (;;) {
        const ssize_t n = ::pread(from, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            struct stat st {};
            if (::fstat(from, &st) != 0) return false;
            if (st.st_size <= at) return true;
            continue;
        }
        if (!write_all(to, chunk, n)) return false;
        count.add(chunk, n);
        at += n;
    }
}

// Gives the file at `path` the bytes of `content` followed by those of `old_fd` (the file that
// now has the name; -1 for none) from byte `tail_from` on. The new content is written to "KL.New"
// beside it and flushed, and then takes the name in one rename, so that the name leads at every
// instant to the old file or to the whole new one. Bytes that a writer holding the old file open
// wrote to it after the last look before the rename are appended once more after it.
bool replace(const QString& path, QIODevice& content, int old_fd, off_t tail_from, int* appended_lines,
             QString* why) {
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray fresh = QFile::encodeName(folder + QStringLiteral("/KL.New"));
    const QByteArray name = QFile::encodeName(path);
    // A new file left behind by a run cut short is not the card's file: it is dropped.
    struct stat st {};
    if (::lstat(fresh.constData(), &st) == 0 && !(may_change() && ::unlink(fresh.constData()) == 0))
        return false;
    if (!may_change()) return false;
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    if (old_fd >= 0 && ::fstat(old_fd, &st) == 0) ::fchmod(fd, st.st_mode & 07777);

    bool ok = true;
    bool read_failed = false;
    char chunk[kChunk];
    while (ok) {
        const qint64 n = content.read(chunk, sizeof chunk);
        if (n <= 0) {
            read_failed = n < 0;
            ok = !read_failed;
            break;
        }
        ok = write_all(fd, chunk, n);
    }
    LineCount appended;
    off_t at = tail_from;
    ok = ok && (old_fd < 0 || copy_tail(old_fd, at, fd, appended)) && flush(fd);
    const bool renamed = ok && may_change() && ::rename(fresh.constData(), name.constData()) == 0;
    ok = renamed;
    if (renamed && old_fd >= 0) {
        // Others may now append to the new file by its name: what is copied goes to its end.
        ok = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND) == 0 &&
             copy_tail(old_fd, at, fd, appended) && flush(fd);
    }
    ok = ::close(fd) == 0 && ok;
    if (renamed) {
        // The rename itself reaches the card with its folder.
        const int dir =
            may_change() ? ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : -1;
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    } else if (may_change()) {
        ::unlink(fresh.constData());
    }
    if (appended_lines) *appended_lines = appended.total();
    // A card that takes no writes is told by the plain message, as a missing one is.
    if (!ok && why) *why = read_failed ? content.errorString() : QString();
    return ok;
}

} // namespace

bool CardFile::open(QFile& in, QString* why) {
    struct stat st {};
    const int fd = open_regular(path_, st, why);
    if (fd < 0) return false;
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (why) *why = in.errorString();
        return false;
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    opened_ = true;
    return true;
}

bool CardFile::rewrite(QIODevice& content, qint64 read, QString* why, int* appended_lines) const {
    struct stat st {};
    const int fd = opened_ ? open_regular(path_, st, nullptr) : -1;
    if (fd < 0 || st.st_dev != device_ || st.st_ino != inode_ || st.st_size < read) {
        if (fd >= 0) ::close(fd);
        if (why)
            *why = QStringLiteral("KL.Dat is no longer the file that was read (was the card taken out?).");
        return false;
    }
    const bool ok = replace(path_, content, fd, read, appended_lines, why);
    ::close(fd);
    return ok;
}

bool CardFile::erase(const QString& path, QString* why) {
    // A missing file is made; a file there that is not a regular one is left alone.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !not_regular(st).isEmpty()) {
        if (why) *why = not_regular(st);
        return false;
    }
    QBuffer blank_line;
    blank_line.setData(" \r\n", 3);
    blank_line.open(QIODevice::ReadOnly);
    return replace(path, blank_line, -1, 0, nullptr, why);
}
