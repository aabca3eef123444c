#include "updater/FolderHandle.h"

#include "updater/CrashPoints.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace updater {

namespace fs = std::filesystem;

namespace {

// Reads at most `limit` bytes; more is a failure, so that a huge file cannot
// make the reader allocate its size.
bool readLimited(int fd, std::string &text, std::size_t limit)
{
    struct stat status{};
    if (::fstat(fd, &status) != 0)
        return false;
    if (std::uintmax_t(status.st_size) > limit) {
        errno = EFBIG;
        return false;
    }
    text.clear();
    // Read in one piece of its size: a growing text would hold two copies
    // of itself at each step.
    text.reserve(std::size_t(status.st_size));
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (text.size() + std::size_t(got) > limit) {
            errno = EFBIG;
            return false;
        }
        text.append(buffer, std::size_t(got));
    }
}

int changed(int result)
{
    if (result != 0)
        return errno;
    fileOperationDone();
    return 0;
}

} // namespace

bool FolderHandle::isPlainName(const std::string &name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return false;
    // The system reads a name only up to its NUL, so "..\0x" would be ".."
    // to it.
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 32)
            return false;
    }
    return true;
}

FolderHandle::FolderHandle(int fd, int error, fs::path path)
    : m_fd(fd)
    , m_error(error)
    , m_path(std::move(path))
{
}

FolderHandle::FolderHandle(FolderHandle &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_error(other.m_error)
    , m_path(std::move(other.m_path))
    , m_userData(other.m_userData)
    , m_ownerUid(other.m_ownerUid)
    , m_ownerGid(other.m_ownerGid)
{
}

FolderHandle &FolderHandle::operator=(FolderHandle &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
        m_path = std::move(other.m_path);
        m_userData = other.m_userData;
        m_ownerUid = other.m_ownerUid;
        m_ownerGid = other.m_ownerGid;
    }
    return *this;
}

FolderHandle::~FolderHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

FolderHandle FolderHandle::open(const fs::path &path)
{
    const fs::path where = path.empty() ? fs::path(".") : path;
    const int fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return FolderHandle(fd, fd < 0 ? errno : 0, where);
}

FolderHandle FolderHandle::derived(int fd, int error, fs::path path) const
{
    FolderHandle handle(fd, error, std::move(path));
    handle.m_userData = m_userData;
    handle.m_ownerUid = m_ownerUid;
    handle.m_ownerGid = m_ownerGid;
    return handle;
}

FolderHandle FolderHandle::duplicate() const
{
    if (m_fd < 0)
        return derived(-1, m_error, m_path);
    const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    return derived(fd, fd < 0 ? errno : 0, m_path);
}

FolderHandle FolderHandle::asUserData() const
{
    FolderHandle handle = duplicate();
    struct stat status{};
    if (handle.m_fd >= 0 && ::fstat(handle.m_fd, &status) == 0) {
        handle.m_userData = true;
        handle.m_ownerUid = status.st_uid;
        handle.m_ownerGid = status.st_gid;
    } else if (handle.m_fd >= 0) {
        handle = FolderHandle(-1, errno, m_path);
    }
    return handle;
}

bool FolderHandle::isFolderAt(const fs::path &path) const
{
    struct stat named{};
    struct stat held{};
    return m_fd >= 0 && !path.empty() && ::fstat(m_fd, &held) == 0 && ::stat(path.c_str(), &named) == 0
        && S_ISDIR(named.st_mode) && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

FolderHandle FolderHandle::child(const std::string &name) const
{
    const fs::path path = m_path / name;
    if (m_fd < 0)
        return derived(-1, m_error ? m_error : EBADF, path);
    if (!isPlainName(name))
        return derived(-1, EINVAL, path);
    const int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    // With O_DIRECTORY the system reports a link as "not a folder"; the look
    // that tells which it was comes after the refusal and decides nothing.
    if (error == ENOTDIR && entryType(name) == S_IFLNK)
        error = ELOOP;
    return derived(fd, error, path);
}

FolderHandle FolderHandle::walk(const std::vector<std::string> &components, bool create) const
{
    FolderHandle current = duplicate();
    for (const std::string &name : components) {
        FolderHandle next = current.child(name);
        if (!next.isOpen() && next.error() == ENOENT && create) {
            const int made = current.makeFolder(name);
            if (made != 0 && made != EEXIST)
                return derived(-1, made, next.path());
            next = current.child(name);
        }
        if (!next.isOpen())
            return next;
        current = std::move(next);
    }
    return current;
}

int FolderHandle::openFile(const std::string &name, int flags, mode_t mode) const
{
    if (m_fd < 0 || !isPlainName(name)) {
        errno = m_fd < 0 ? EBADF : EINVAL;
        return -1;
    }
    // Nothing is emptied before the look at what was opened.
    const bool truncate = flags & O_TRUNC;
    int fd;
    do {
        fd = ::openat(m_fd, name.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat status{};
    int refusal = 0;
    if (::fstat(fd, &status) != 0)
        refusal = errno;
    else if (!S_ISREG(status.st_mode))
        refusal = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    else if (m_userData && status.st_nlink > 1)
        refusal = EMLINK;
    else if (truncate && ::ftruncate(fd, 0) != 0)
        refusal = errno;
    if (refusal != 0) {
        ::close(fd);
        errno = refusal;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (flags & (O_CREAT | O_TRUNC))
        fileOperationDone();
    return fd;
}

bool FolderHandle::readFile(const std::string &name, std::string &text, std::size_t limit) const
{
    const int fd = openFile(name, O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = readLimited(fd, text, limit);
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

bool FolderHandle::readFileAt(const fs::path &path, std::string &text, std::size_t limit)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status{};
    bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    if (ok) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        ok = readLimited(fd, text, limit);
    }
    ::close(fd);
    return ok;
}

int FolderHandle::handOver(int fd) const
{
    if (!m_userData || m_ownerUid == ::geteuid())
        return 0;
    return ::fchown(fd, m_ownerUid, m_ownerGid) == 0 ? 0 : errno;
}

int FolderHandle::writeAll(int fd, const char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        if (const int injected = injectedWriteFailure())
            return injected;
        const ssize_t written = ::write(fd, data + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        done += std::size_t(written);
    }
    return 0;
}

int FolderHandle::replaceWholeFile(const std::string &name, const std::string &text) const
{
    const std::string pending = name + ".inkvane-new";
    removeFile(pending);
    const int fd = openFile(pending, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0)
        return errno;
    int error = writeAll(fd, text.data(), text.size());
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0) {
        fileOperationDone();
        error = rename(pending, name);
    }
    if (error != 0) {
        removeFile(pending);
        return error;
    }
    return sync();
}

int FolderHandle::sync() const
{
    if (m_fd < 0)
        return m_error ? m_error : EBADF;
    return ::fsync(m_fd) == 0 ? 0 : errno;
}

int FolderHandle::entryStatus(const std::string &name, struct stat &status) const
{
    if (m_fd < 0)
        return m_error ? m_error : EBADF;
    if (!isPlainName(name))
        return EINVAL;
    return ::fstatat(m_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int FolderHandle::entryType(const std::string &name, int *errorNumber) const
{
    struct stat status{};
    const int error = m_fd < 0 ? EBADF : entryStatus(name, status);
    if (errorNumber)
        *errorNumber = error == ENOENT ? 0 : error;
    return error == 0 ? int(status.st_mode & S_IFMT) : 0;
}

std::vector<std::string> FolderHandle::entries() const
{
    std::vector<std::string> names;
    if (m_fd < 0)
        return names;
    const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR *folder = ::fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return names;
    }
    while (const dirent *entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(folder);
    return names;
}

int FolderHandle::makeFolder(const std::string &name) const
{
    if (m_fd < 0 || !isPlainName(name))
        return m_fd < 0 ? EBADF : EINVAL;
    const int result = changed(::mkdirat(m_fd, name.c_str(), 0755));
    if (result != 0)
        return result;
    if (m_userData && m_ownerUid != ::geteuid()) {
        // Whatever stands at the name now is either the folder just made or
        // one the account put there itself: a folder has no second name.
        const int fd = ::openat(m_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            handOver(fd);
            ::close(fd);
        }
    }
    // The new folder's entry is on the disk before anything made in it, and
    // so before any journal line that names what it holds.
    return sync();
}

int FolderHandle::removeFile(const std::string &name) const
{
    if (m_fd < 0 || !isPlainName(name))
        return m_fd < 0 ? EBADF : EINVAL;
    return changed(::unlinkat(m_fd, name.c_str(), 0));
}

int FolderHandle::removeFolder(const std::string &name) const
{
    if (m_fd < 0 || !isPlainName(name))
        return m_fd < 0 ? EBADF : EINVAL;
    return changed(::unlinkat(m_fd, name.c_str(), AT_REMOVEDIR));
}

int FolderHandle::rename(const std::string &from, const std::string &to) const
{
    if (m_fd < 0 || !isPlainName(from) || !isPlainName(to))
        return m_fd < 0 ? EBADF : EINVAL;
    return changed(::renameat(m_fd, from.c_str(), m_fd, to.c_str()));
}

int FolderHandle::removeTree(const std::string &name) const
{
    int error = 0;
    const int type = entryType(name, &error);
    if (type == 0)
        return error;
    int result;
    if (type == S_IFDIR) {
        const FolderHandle inner = child(name);
        for (const std::string &entry : inner.entries())
            inner.removeTree(entry);
        result = removeFolder(name);
        // A folder that became a link or a file since it was looked at goes
        // as the entry it now is.
        if (result == ENOTDIR)
            result = removeFile(name);
    } else {
        result = removeFile(name);
    }
    return result == ENOENT ? 0 : result;
}

std::vector<std::string> FolderHandle::components(const std::string &relative)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = relative.find('/', start);
        const std::string part = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

} // namespace updater
