// Whole-file reads and crash-safe, serialised whole-file rewrites of small text files (the
// settings, language and device files).
//
// Replacing a file: the new contents go to a temporary file in the same folder
// (".<name>.XXXXXX"), which is flushed to disk and then renamed over the old file. rename() is
// atomic, so a reader, a crash, a SIGKILL or a full disk at any moment leaves either the old or
// the new file, never a truncated one. The folder is flushed afterwards so the rename itself
// survives a power cut.
//
// Serialising writers: each writer takes an exclusive flock() on the file it is about to
// replace, reads it, edits it and renames the new file over it while still holding the lock.
// The rename swaps the inode that the name points to, and with it the lock: a writer that was
// waiting on the old inode wakes holding a lock on a file that is no longer the one named. So
// after locking, a writer checks that the path still names the inode it locked (same device
// and inode number) and, if not, drops it and starts over on the new file. Each open() has its
// own open file description, so this serialises threads of one process as well as processes.
// Readers take no lock: they always see a complete file. A writer killed before its rename
// leaves its temporary file behind; the next writer of the file removes it.
//
// A symbolic link at the path is read through, and a write replaces the link itself with a
// regular file; a write never creates a file at the far end of a link (so a privileged writer
// cannot be steered elsewhere by a planted link).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kd {

// Reads the whole file into `text`. Returns 0, or the errno of the failure. A missing file (or
// a missing folder on the way) is not a failure: `missing` is set and `text` is empty. Anything
// but a regular file fails (EISDIR for a folder, EINVAL otherwise) instead of blocking or
// reading forever.
int ReadWholeFile(const std::string& path, std::string& text, bool& missing);

// edit(current text) -> new text; the current text is "" for a missing file.
using TFileEdit = std::function<std::string(std::string_view)>;

// Replaces the file with edit(its current text) under the writers' lock, as described above.
// A missing file is created (and its folder, one level, when that is missing too) with the
// mode the umask gives; an existing file keeps its mode, and its owner where the caller may
// set it. An edit that changes nothing writes nothing. Returns 0, or the errno of the failure,
// in which case the file is as it was.
// With `followLinks` false a symbolic link at the path is not read through either: the update
// fails with ELOOP (a privileged writer working for someone else).
int UpdateWholeFile(const std::string& path, const TFileEdit& edit, bool followLinks = true);

}  // namespace kd
