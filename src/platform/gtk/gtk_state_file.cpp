// The window-state file's storage on Linux.
#include "platform/gtk/gtk_state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/gtk/gtk_folders.h"

namespace marlo::gtk {

namespace {

constexpr std::size_t kReadBufferBytes = 8192;

std::string systemText(int error) { return std::generic_category().message(error); }

// Closes a descriptor when dropped.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports a failing close (a late write error on some
    // file systems).
    int close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd);
    }

private:
    int fd_;
};

}  // namespace

Result<std::string> PosixFileStore::read(const std::filesystem::path& file, std::size_t maxBytes) {
    // O_NONBLOCK: a FIFO put in the file's place does not hang the start.
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) return fail("cannot open " + file.string() + ": " + systemText(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail("cannot read " + file.string() + ": " + systemText(errno));
    if (!S_ISREG(info.st_mode)) return fail(file.string() + " is not a regular file");
    std::string text;
    std::array<char, kReadBufferBytes> buffer{};
    while (true) {
        ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail("cannot read " + file.string() + ": " + systemText(errno));
        if (got == 0) break;
        if (text.size() + static_cast<std::size_t>(got) > maxBytes) return fail(file.string() + " is too large");
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return text;
}

Result<void> PosixFileStore::replace(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path folder = file.parent_path();
    // The placement is this user's own: a new folder is made private.
    if (auto made = makePrivateFolder(folder); !made) return made;

    // mkstemp makes the name unique, so two writers never share a temporary
    // file; the last rename wins whole.
    std::string temporary = (folder / (file.filename().string() + ".XXXXXX")).string();
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) return fail("cannot create a file in " + folder.string() + ": " + systemText(errno));
    auto abandon = [&](const std::string& what, int error) {
        ::unlink(temporary.c_str());
        return fail(what + ": " + systemText(error));
    };
    // The file keeps mkstemp's 0600: it is this user's own state, and
    // reading the umask would mean changing it under the engine's threads.
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t put = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) continue;  // interrupted: write the rest again
        if (put < 0) return abandon("cannot write " + temporary, errno);
        written += static_cast<std::size_t>(put);
    }
    if (::fsync(fd.get()) != 0) return abandon("cannot flush " + temporary, errno);
    if (fd.close() != 0) return abandon("cannot close " + temporary, errno);
    if (::rename(temporary.c_str(), file.c_str()) != 0) return abandon("cannot replace " + file.string(), errno);

    // The rename itself is durable once the folder is flushed. Failing that,
    // the new file is in place already; only a power loss could undo it.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());
    return {};
}

}  // namespace marlo::gtk
