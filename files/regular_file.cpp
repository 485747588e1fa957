// Opening only regular files.
#include "files/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// Closes `fd` and returns null, keeping the errno of what failed.
std::FILE* CloseAfterFailure(int fd)
{
    const int cause = errno;
    close(fd);
    errno = cause;
    return nullptr;
}

enum class Use { Read, Write, Append };

std::FILE* OpenRegularFile(const char* path, Use use, std::string& refusal)
{
    refusal.clear();
    // Looked at before the open, because opening is not harmless: a named
    // pipe waits for its other end, and a device may act on being opened.
    struct stat info;
    if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
        refusal = NotRegularFileReason(info);
        return nullptr;
    }
    // Non-blocking in case the name has been swapped for a pipe since: the
    // open then returns at once, and the check below refuses it. Nothing is
    // truncated before that check.
    const int access = use == Use::Read    ? O_RDONLY
                       : use == Use::Write ? O_WRONLY | O_CREAT
                                           : O_WRONLY | O_CREAT | O_APPEND;
    const int fd = open(path, access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    if (fstat(fd, &info) != 0)
        return CloseAfterFailure(fd);
    if (!S_ISREG(info.st_mode)) {
        refusal = NotRegularFileReason(info);
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if ((use == Use::Write && ftruncate(fd, 0) != 0) || flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return CloseAfterFailure(fd);
    std::FILE* file = fdopen(fd, use == Use::Read ? "r" : use == Use::Write ? "w" : "a");
    return file != nullptr ? file : CloseAfterFailure(fd);
}

}  // namespace

std::FILE* OpenRegularFileToRead(const char* path, std::string& refusal)
{
    return OpenRegularFile(path, Use::Read, refusal);
}

std::FILE* OpenRegularFileToWrite(const char* path, std::string& refusal)
{
    return OpenRegularFile(path, Use::Write, refusal);
}

std::FILE* OpenRegularFileToAppend(const char* path, std::string& refusal)
{
    return OpenRegularFile(path, Use::Append, refusal);
}

std::FILE* CreateReplacementFile(const std::string& path, std::string& temporaryPath)
{
    temporaryPath.clear();
    std::vector<char> name(path.begin(), path.end());
    for (const char c : std::string(".XXXXXX"))
        name.push_back(c);
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // mkostemp makes the file for its owner alone; a report is an ordinary
    // file, readable as the umask allows.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) {
        const int cause = errno;
        close(fd);
        unlink(name.data());
        errno = cause;
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "w");
    if (file == nullptr) {
        const int cause = errno;
        close(fd);
        unlink(name.data());
        errno = cause;
        return nullptr;
    }
    temporaryPath = name.data();
    return file;
}

std::string NotRegularFileReason(const struct stat& info)
{
    switch (info.st_mode & S_IFMT) {
    case S_IFREG:
        return std::string();
    case S_IFDIR:
        return "is a folder, not a regular file";
    case S_IFIFO:
        return "is a named pipe, not a regular file";
    case S_IFCHR:
    case S_IFBLK:
        return "is a device, not a regular file";
    case S_IFSOCK:
        return "is a socket, not a regular file";
    }
    return "is not a regular file";
}
