// The window-state file's storage on Windows.
#include "platform/win32/win32_file_store.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <climits>
#include <system_error>

#include "platform/win32/win32_text.h"

namespace marlo::win32 {

namespace {

// Reads a file in chunks of this size, and replaces one by writing a temporary sibling and
// renaming it over the target. Handle owns the system handle in both, so an early return closes
// it. In replace the order is write, flush, close, rename: the target is untouched until the
// rename, and a failure at one of these steps deletes the temporary file. The error code is taken
// before that clean-up can change it.
constexpr DWORD kReadBufferBytes = 8192;

// Closes a handle when dropped.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    // Forgets the handle before closing it, so neither the destructor nor abandon closes it a
    // second time; the result is returned because replace must not rename after a failed close.
    bool close() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

std::string failure(const std::string& what, const std::filesystem::path& path, DWORD error) {
    return what + " " + pathText(path) + ": " + systemErrorText(error);
}

// A name for the temporary file that no other writer in this or another
// process uses at the same moment: the process, a counter and the time.
std::wstring temporaryName(const std::filesystem::path& file) {
    static std::atomic<unsigned> counter{0};
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    wchar_t suffix[64];
    // Process 6700, counter 3 and a low time word of 255 turn state.json into
    // state.json.1a2c.3.ff.tmp.
    swprintf(suffix, sizeof suffix / sizeof suffix[0], L".%lx.%x.%lx.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
             counter.fetch_add(1), static_cast<unsigned long>(now.dwLowDateTime));
    return file.filename().native() + suffix;
}

}  // namespace

Result<std::string> Win32FileStore::read(const std::filesystem::path& file, std::size_t maxBytes) {
    Handle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return fail(failure("cannot open", file, GetLastError()));
    if (GetFileType(handle.get()) != FILE_TYPE_DISK) return fail(pathText(file) + " is not a regular file");
    std::string text;
    std::array<char, kReadBufferBytes> buffer{};
    while (true) {
        DWORD got = 0;
        if (!ReadFile(handle.get(), buffer.data(), kReadBufferBytes, &got, nullptr))
            return fail(failure("cannot read", file, GetLastError()));
        if (got == 0) break;
        // Checked before appending, so text never grows past maxBytes: with a limit of 10000 and
        // 8192 bytes held, 1808 more pass and 1809 fail.
        if (text.size() + got > maxBytes) return fail(pathText(file) + " is too large");
        text.append(buffer.data(), got);
    }
    return text;
}

Result<void> Win32FileStore::replace(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path folder = file.parent_path();
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created) return fail("cannot create " + pathText(folder) + ": " + created.message());

    const std::filesystem::path temporary = folder / temporaryName(file);
    // CREATE_NEW fails rather than reuse an existing file, and share mode 0 keeps others from
    // opening it while it is written.
    Handle handle(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return fail(failure("cannot create", temporary, GetLastError()));
    auto abandon = [&](const char* what, DWORD error) {
        if (handle.valid()) handle.close();
        DeleteFileW(temporary.c_str());
        return fail(failure(what, temporary, error));
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        // WriteFile takes its length as a DWORD, so one call is capped at 1 GiB; the loop also
        // carries on after a partial write.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(handle.get(), bytes.data() + written, chunk, &put, nullptr)) return abandon("cannot write", GetLastError());
        written += put;
    }
    if (!FlushFileBuffers(handle.get())) return abandon("cannot flush", GetLastError());
    // The rename needs this handle closed, as it was opened without FILE_SHARE_DELETE.
    if (!handle.close()) return abandon("cannot close", GetLastError());
    if (!MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temporary.c_str());
        return fail(failure("cannot replace", file, error));
    }
    return {};
}

}  // namespace marlo::win32
