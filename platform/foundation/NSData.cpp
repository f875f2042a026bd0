/*
 * Reads whole files into NSData and writes bytes to files, either straight over the target or
 * through a synced temporary file that is renamed into place. Each write, whatever its outcome, is
 * then passed to one process-wide observer installed by setFileWriteObserver. The observer is
 * copied out under its lock and called outside it, so it may install a new observer without
 * deadlocking.
 */
#include "NSData.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loops because write may store fewer bytes than asked; EINTR retries, and any other error answers
// false.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t length)
{
    while (length > 0) {
        ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// The folder to sync after a rename: "a/b.txt" gives "a", "/b.txt" gives "/", and "b.txt" gives
// ".".
std::string folderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Makes a finished rename survive a crash of the machine.
void syncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

struct WriteObserver {
    std::mutex lock;
    std::function<void(const vrax::foundation::FileWrite&)> observer;
};

// Leaked: files may be written while the process exits.
WriteObserver& writeObserver()
{
    static auto* observer = new WriteObserver;
    return *observer;
}

// Returns `succeeded` unchanged, so the caller can wrap the write's own result in this call.
bool reportWrite(const std::string& path, std::size_t bytes, bool atomically, bool succeeded)
{
    std::function<void(const vrax::foundation::FileWrite&)> observer;
    {
        auto& state = writeObserver();
        std::lock_guard guard(state.lock);
        observer = state.observer;
    }
    if (observer)
        observer({ path, bytes, atomically, succeeded });
    return succeeded;
}

bool writeFile(const std::string& path, const std::uint8_t* bytes, std::size_t length, bool atomically)
{
    if (path.empty())
        return false;

    if (!atomically) {
        // O_TRUNC empties the target at once; a failed write or close then unlinks it, so no
        // partial file stays.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        bool ok = writeAll(fd, bytes, length);
        ok = (::close(fd) == 0) && ok;
        if (!ok)
            ::unlink(path.c_str());
        return ok;
    }

    // The new file lies beside the target, so that the rename stays within one
    // file system and is atomic.
    std::string temporary = path + ".XXXXXX";
    // mkstemp fills in the six X's in place with a unique name and opens that new file.
    int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // fsync comes before the rename so that the renamed file holds all its bytes on disk; each
    // later step runs only if the earlier ones succeeded.
    bool ok = writeAll(fd, bytes, length) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folderOf(path));
    return true;
}

} // namespace

namespace vrax::foundation {

void setFileWriteObserver(std::function<void(const FileWrite&)> observer)
{
    auto& state = writeObserver();
    std::lock_guard guard(state.lock);
    state.observer = std::move(observer);
}

} // namespace vrax::foundation

std::shared_ptr<NSData> NSData::dataWithContentsOfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    if (in.bad())
        return nullptr;
    return std::make_shared<NSData>(std::move(bytes));
}

bool NSData::writeToFile_atomically(const std::string& path, bool atomically) const
{
    return reportWrite(path, length(), atomically, writeFile(path, bytes(), length(), atomically));
}
