#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace updater {

// A folder held open by its descriptor. Every name below it is reached one
// component at a time without following a link, and every change is made
// relative to an opened folder: the owner of a folder cannot redirect a copy,
// a rename or a removal by planting a link, however the plant is timed.
// Operations return 0 or the system's error number; ELOOP means a link stood
// where a file or folder was expected, EMLINK a file with a second name in a
// folder that holds another account's data.
class FolderHandle
{
public:
    FolderHandle() = default;
    FolderHandle(const FolderHandle &) = delete;
    FolderHandle &operator=(const FolderHandle &) = delete;
    FolderHandle(FolderHandle &&other) noexcept;
    FolderHandle &operator=(FolderHandle &&other) noexcept;
    ~FolderHandle();

    // The folder at `path`, links in the path followed: the fixed point that
    // the walks start from.
    static FolderHandle open(const std::filesystem::path &path);

    // This folder seen as the data of the account that owns it, for a step
    // that runs with more rights than that account: a file below it that has
    // a second name elsewhere is refused as a link is (the other name could
    // be a file that the account may not read or write), and every folder
    // made below it is handed to that account, which keeps it able to clean
    // up. Kept by the handles reached from this one.
    FolderHandle asUserData() const;

    bool isOpen() const { return m_fd >= 0; }
    // True for a folder seen as another account's data (see asUserData).
    bool isUserData() const { return m_userData; }
    int error() const { return m_error; }
    int descriptor() const { return m_fd; }
    // For messages only; never used to reach the folder again.
    const std::filesystem::path &path() const { return m_path; }
    FolderHandle duplicate() const;
    // True when `path` names this very folder: a look that decides which
    // folder to trust, while the work goes on through this handle.
    bool isFolderAt(const std::filesystem::path &path) const;

    // The folder `name` (one component) below this one, never through a link.
    FolderHandle child(const std::string &name) const;
    // The folder at the components below this one; with `create`, missing
    // folders are made on the way.
    FolderHandle walk(const std::vector<std::string> &components, bool create) const;

    // A regular file below this folder, opened without following a link and
    // without waiting on a pipe; -1 with errno set for anything else. With
    // O_TRUNC the file is emptied only once it passed those checks. The
    // descriptor closes on exec.
    int openFile(const std::string &name, int flags, mode_t mode = 0644) const;
    // The whole of a regular file below this folder; false, with errno set,
    // for a file larger than `limit` bytes.
    bool readFile(const std::string &name, std::string &text, std::size_t limit) const;
    // The same for a file named by a path, links on it followed.
    static bool readFileAt(const std::filesystem::path &path, std::string &text, std::size_t limit);
    // Gives a file opened below this folder to the folder's owner when the
    // folder is user data (see asUserData); 0 or the error number.
    int handOver(int fd) const;
    // Writes all of `size` bytes; 0 or the error number. Every write of the
    // journal, the result and the copied files goes through here.
    static int writeAll(int fd, const char *data, std::size_t size);
    // Replaces the file `name` as a whole: the new text in a temporary file
    // beside it, on the disk before a rename puts it in the old one's place,
    // so that a reader finds the old text or the new, never a part, and a
    // link at the name is replaced, never written through; 0 or the error.
    int replaceWholeFile(const std::string &name, const std::string &text) const;
    // Puts this folder's entries on the disk: what was made, renamed or
    // removed in it survives a power cut once this returns 0.
    int sync() const;
    // S_IFMT bits of the entry itself (a link is S_IFLNK), 0 when missing.
    int entryType(const std::string &name, int *errorNumber = nullptr) const;
    // The state of the entry itself, a link not followed; 0 or the error.
    int entryStatus(const std::string &name, struct stat &status) const;
    std::vector<std::string> entries() const;

    // The folder, its entry on the disk once this returns 0.
    int makeFolder(const std::string &name) const;
    // The entry itself, a link included; never a folder.
    int removeFile(const std::string &name) const;
    // An empty folder only, never a link.
    int removeFolder(const std::string &name) const;
    int rename(const std::string &from, const std::string &to) const;
    // The entry and, when it is a folder, everything in it; links are removed,
    // never entered. Missing entries are no failure.
    int removeTree(const std::string &name) const;

    // The components of a relative name: "." and empty parts dropped.
    static std::vector<std::string> components(const std::string &relative);
    // One component that names an entry of a folder: no separator, no step
    // upwards, no byte below 32. Every name handed to the operations above
    // must be one; any other is refused with EINVAL.
    static bool isPlainName(const std::string &name);

private:
    FolderHandle(int fd, int error, std::filesystem::path path);
    FolderHandle derived(int fd, int error, std::filesystem::path path) const;

    int m_fd = -1;
    int m_error = 0;
    std::filesystem::path m_path;
    bool m_userData = false;
    uid_t m_ownerUid = 0;
    gid_t m_ownerGid = 0;
};

} // namespace updater
