#pragma once
// The card's "KL.Dat" as the import reads it and as the import and "Erase Dat File" replace it.
#include <QString>

#include <functional>

class QFile;
class QIODevice;

// The card's "KL.Dat", held by what it is (device and inode), not only by its name: the
// import replaces the very file it read, and never a file that took its name meanwhile (a
// card pulled out leaves its mount point behind as an empty folder).
//
// The file is never written in place: its new content goes to a new file beside it ("KL.New"),
// which is flushed to the card and then takes the name "KL.Dat" in one rename. At every instant
// the card holds the file as it was or as it must be after, whatever stops the program.
class CardFile {
public:
    explicit CardFile(const QString& path) : path_(path) {}
    // Opens the file for reading into `in`. Only a regular file is opened: a FIFO or a device is
    // refused without waiting on it, and a link (to a file elsewhere) is not followed.
    bool open(QFile& in, QString* why);
    // Replaces the first `read` bytes of the file that open() read with `content`, keeping every
    // byte that came after them (what a writer appended meanwhile; their lines are counted into
    // `appended_lines`). Refuses, touching nothing, when the name no longer leads to that file
    // or it holds fewer bytes.
    bool rewrite(QIODevice& content, qint64 read, QString* why, int* appended_lines = nullptr) const;
    // Leaves the file at `path` holding one blank line, creating it when it is missing.
    static bool erase(const QString& path, QString* why);

private:
    QString path_;
    quint64 device_ = 0;
    quint64 inode_ = 0;
    bool opened_ = false;
};

namespace card_io {

// Test seam: called before each change made to the card (a file made, a write, a flush, a
// rename, a removal), with the changes numbered from 0 since the hook was set. False refuses
// that change as a card pulled out would; a hook refusing every change from the n-th on leaves
// the card as a program killed there would. An empty hook lets every change through.
using StepHook = std::function<bool(int step)>;
void set_step_hook(StepHook hook);

} // namespace card_io
