// Linux system services for start-up.
#include "platform/gtk/gtk_system.h"

#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "runtime/desktop_identity.h"

namespace marlo::gtk {

namespace {

std::string systemText(int error) { return std::system_category().message(error); }

// Linux keeps at most 15 bytes of a thread's name.
std::string threadName(const std::string& name) { return name.substr(0, 15); }

struct ThreadStart {
    std::string name;
    std::function<void()> body;
};

void* threadMain(void* raw) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
    pthread_setname_np(pthread_self(), threadName(start->name).c_str());
    start->body();
    return nullptr;
}

}  // namespace

// getrandom(2) stands in for the Windows cryptographic random source
// (ProcessPrng / BCryptGenRandom): it blocks only until the kernel's pool is
// first initialised and never returns short reads of 256 bytes or less.
bool fillFromKernel(std::span<std::uint8_t> out, int* error) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (error) *error = errno;
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Stands in for SetThreadDescription on Windows, for the threads the program
// starts. The main thread keeps its name: on Linux a process's name is its
// main thread's name, and renaming it would hide the program from ps, top
// and pgrep (SetThreadDescription has no such effect on Windows).
void LinuxSystemServices::nameCurrentThread(const std::string& name) {
    if (gettid() == getpid()) return;
    pthread_setname_np(pthread_self(), threadName(name).c_str());
}

Result<void> LinuxSystemServices::fillRandom(std::span<std::uint8_t> out) {
    int error = 0;
    if (!fillFromKernel(out, &error)) return fail(systemText(error));
    return {};
}

// A pthread with an explicit stack size stands in for CreateThread with a
// stack reservation: the kernel maps the stack lazily, so it is reserved and
// not committed.
std::expected<void, runtime::SystemServices::ThreadError> LinuxSystemServices::runOnThread(
    const std::string& name, std::size_t stackBytes, std::function<void()> body) {
    using Stage = ThreadError::Stage;
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0)
        return std::unexpected(ThreadError{Stage::Create, systemText(error)});
    struct AttrGuard {
        pthread_attr_t* a;
        ~AttrGuard() { pthread_attr_destroy(a); }
    } guard{&attributes};
    if (int error = pthread_attr_setstacksize(&attributes, stackBytes); error != 0)
        return std::unexpected(ThreadError{Stage::Create, systemText(error)});

    auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(body)});
    pthread_t thread;
    if (int error = pthread_create(&thread, &attributes, &threadMain, start.get()); error != 0)
        return std::unexpected(ThreadError{Stage::Create, systemText(error)});
    start.release();  // the thread owns it now
    if (int error = pthread_join(thread, nullptr); error != 0)
        return std::unexpected(ThreadError{Stage::Join, systemText(error)});
    return {};
}

}  // namespace marlo::gtk

namespace marlo::runtime {

// Linux desktops group a window by its WM_CLASS and the launcher's desktop
// file, which GTK sets from the program itself: nothing to add here.
void identifyApplication(std::string_view) {}

// The error stream is where a Linux desktop program's start-up failure is
// read (the terminal, the journal for a launched program).
void showFatalError(std::string_view) {}

}  // namespace marlo::runtime
