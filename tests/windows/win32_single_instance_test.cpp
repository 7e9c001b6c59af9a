// The single-instance guard's Windows mechanism with real processes: the
// probe beside this test takes the lock and shows a plain window, a second
// probe hands its working directory and arguments over and ends, and this
// test sends the endpoint messages of its own. Each test uses its own
// identifier, so the names never meet another test's.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_single_instance.h"
#include "services/single_instance_message.h"

namespace marlo::services {
// Readable failures: the working directory and arguments as quoted text.
void PrintTo(const Handover& handover, std::ostream* out) {
    *out << "{wd \"" << handover.workingDirectory << "\", args";
    for (const auto& argument : handover.arguments) *out << " \"" << argument << "\"";
    *out << "}";
}
}  // namespace marlo::services

namespace marlo::win32 {
namespace {

constexpr const wchar_t* kProbeWindowClass = L"marlo-instance-probe";

std::wstring wide(std::string_view utf8) {
    std::wstring out(utf8.size() + 1, L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                                           static_cast<int>(out.size()));
    out.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return out;
}

std::string utf8(std::wstring_view text) {
    std::string out(text.size() * 3 + 1, '\0');
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                           static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return out;
}

std::filesystem::path folderOfTest() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        Sleep(20);
    }
    return condition();
}

struct Process {
    PROCESS_INFORMATION info{};
    DWORD pid() const { return info.dwProcessId; }
    // The exit code, or STILL_ACTIVE when it has not ended in time.
    DWORD waitExit(DWORD milliseconds = 20000) const {
        WaitForSingleObject(info.hProcess, milliseconds);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
};

class SingleInstanceProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        identifier_ = "com.talvorenix.influencer.desktop.test-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(++serial);
        wchar_t temp[MAX_PATH] = L"";
        GetTempPathW(MAX_PATH, temp);
        report_ = std::filesystem::path(temp) / wide("marlo-probe-" + identifier_ + ".txt");
        SetEnvironmentVariableW(L"MARLO_PROBE_IDENTIFIER", wide(identifier_).c_str());
        SetEnvironmentVariableW(L"MARLO_PROBE_REPORT", report_.wstring().c_str());
    }

    void TearDown() override {
        // Bounded: a probe that does not answer is ended below.
        for (int i = 0; i < 5; ++i) {
            HWND window = mainWindow();
            if (window == nullptr) break;
            SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 2000, nullptr);
        }
        for (Process& process : processes_) {
            if (process.waitExit(5000) == STILL_ACTIVE) TerminateProcess(process.info.hProcess, 1);
            CloseHandle(process.info.hThread);
            CloseHandle(process.info.hProcess);
        }
        std::error_code ignored;
        std::filesystem::remove(report_, ignored);
    }

    // Starts the probe with `arguments` after its path, in `folder` (this
    // process's own when empty).
    Process launch(const std::wstring& arguments = {}, const std::filesystem::path& folder = {}) {
        std::wstring commandLine = L"\"" + probePath().wstring() + L"\"";
        if (!arguments.empty()) commandLine += L" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        Process process;
        EXPECT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   folder.empty() ? nullptr : folder.c_str(), &startup, &process.info));
        processes_.push_back(process);
        return process;
    }

    // Starts the first probe and waits until its window and endpoint are up.
    Process launchFirst() {
        Process first = launch();
        EXPECT_TRUE(waitFor([&] { return hasLine("started " + std::to_string(first.pid()) + " first"); }));
        EXPECT_NE(endpoint(), nullptr);
        return first;
    }

    std::filesystem::path probePath() const { return folderOfTest() / L"win32_instance_probe.exe"; }
    HWND mainWindow() const { return FindWindowW(kProbeWindowClass, wide(identifier_).c_str()); }
    HWND endpoint() const {
        const auto names = services::singleInstanceNames(identifier_);
        return FindWindowW(wide(names.endpointClass).c_str(), wide(names.endpointTitle).c_str());
    }

    std::vector<std::string> lines() const {
        std::ifstream file(report_, std::ios::binary);
        std::vector<std::string> out;
        for (std::string line; std::getline(file, line);) out.push_back(line);
        return out;
    }
    bool hasLine(const std::string& wanted) const {
        for (const auto& line : lines()) {
            if (line == wanted) return true;
        }
        return false;
    }
    // The hand-overs the probe has received, in order.
    std::vector<services::Handover> handovers() const {
        std::vector<services::Handover> out;
        for (const auto& line : lines()) {
            if (line.rfind("handover ", 0) != 0) continue;
            const auto wd = line.find(" wd=");
            auto next = line.find(" arg=", wd);
            services::Handover handover;
            handover.workingDirectory = unhex(line.substr(wd + 4, next - wd - 4));
            while (next != std::string::npos) {
                const auto start = next + 5;
                next = line.find(" arg=", start);
                handover.arguments.push_back(unhex(line.substr(start, next - start)));
            }
            out.push_back(std::move(handover));
        }
        return out;
    }

    std::string identifier_;
    std::filesystem::path report_;
    std::vector<Process> processes_;
};

TEST_F(SingleInstanceProcesses, SecondLaunchHandsOverAndTheMinimisedWindowComesForward) {
    launchFirst();
    HWND window = mainWindow();
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(waitFor([&] { return IsIconic(window) != 0; }));

    // A working directory that is not ASCII; an argument with "|", an empty
    // one, and one with a lone surrogate.
    const std::filesystem::path folder = report_.parent_path() / wide("marlo-" + identifier_ + "-Zürich");
    std::filesystem::create_directories(folder);
    Process second = launch(L"\"a|b\" plain \"\" x\xD800y", folder);
    EXPECT_EQ(second.waitExit(), 0u);

    const services::Handover expected{utf8(folder.wstring()),
                                      {utf8(probePath().wstring()), "a", "b", "plain", "", "x\xEF\xBF\xBDy"}};
    ASSERT_EQ(handovers(), std::vector<services::Handover>{expected});
    EXPECT_FALSE(hasLine("started " + std::to_string(second.pid()) + " first"));
    EXPECT_FALSE(hasLine("started " + std::to_string(second.pid()) + " unguarded"));
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(GetForegroundWindow(), window);
    std::filesystem::remove(folder);

    // Once the first has ended, its lock and endpoint are gone: the next
    // launch is the first again.
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(processes_.front().waitExit(), 0u);
    EXPECT_EQ(endpoint(), nullptr);
    launchFirst();
}

TEST_F(SingleInstanceProcesses, EndpointAnswersEachMessage) {
    launchFirst();
    HWND found = endpoint();
    ASSERT_NE(found, nullptr);
    // A top-level window with exactly the endpoint's styles.
    EXPECT_EQ(GetAncestor(found, GA_PARENT), GetDesktopWindow());
    // The system adds WS_CLIPSIBLINGS to every top-level window.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(found, GWL_STYLE)) & ~static_cast<DWORD>(WS_CLIPSIBLINGS),
              kEndpointStyle);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(found, GWL_EXSTYLE)) & kEndpointExStyle, kEndpointExStyle);

    struct Case {
        const char* what;
        std::uint64_t tag;
        std::string block;
        LRESULT answer;
        std::optional<services::Handover> received;
    };
    const std::vector<Case> cases = {
        {"another tag", 7, "C:\\w|a", 1, std::nullopt},
        {"invalid UTF-8", 1542, "C:\\w\xFF|a\xC3|b", 1, services::Handover{"C:\\w\xEF\xBF\xBD", {"a\xEF\xBF\xBD", "b"}}},
        {"text after the NUL", 1542, std::string("wd|x\0|y", 7), 1, services::Handover{"wd", {"x"}}},
        {"no bar", 1542, std::string("wd\0", 3), 1, services::Handover{"wd", {}}},
        {"empty fields", 1542, "||", 1, services::Handover{"", {"", ""}}},
        {"larger than the endpoint reads", 1542, std::string(1024 * 1024 + 1, 'x'), 0, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::size_t before = handovers().size();
        COPYDATASTRUCT data{};
        data.dwData = static_cast<ULONG_PTR>(c.tag);
        data.cbData = static_cast<DWORD>(c.block.size());
        data.lpData = const_cast<char*>(c.block.data());
        // Synchronous: the probe has written what it received when this returns.
        EXPECT_EQ(SendMessageW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), c.answer) << c.what;
        const auto received = handovers();
        if (c.received) {
            ASSERT_EQ(received.size(), before + 1) << c.what;
            EXPECT_EQ(received.back(), *c.received) << c.what;
        } else {
            EXPECT_EQ(received.size(), before) << c.what;
        }
    }
}

TEST_F(SingleInstanceProcesses, LockWithoutEndpointRunsUnguarded) {
    // Someone holds the lock but has no endpoint (a first instance still
    // starting, or going away).
    const auto names = services::singleInstanceNames(identifier_);
    HANDLE lock = CreateMutexW(nullptr, TRUE, wide(names.lock).c_str());
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    Process probe = launch(L"--any");
    EXPECT_TRUE(waitFor([&] { return hasLine("started " + std::to_string(probe.pid()) + " unguarded"); }));
    EXPECT_EQ(probe.waitExit(300), static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(endpoint(), nullptr);
    EXPECT_TRUE(handovers().empty());

    SendMessageW(mainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(probe.waitExit(), 0u);
    ReleaseMutex(lock);
    CloseHandle(lock);
}

// A running instance whose loop is stuck never answers: the second launch
// gives up after the delivery time (or at once, when the system already
// counts the instance as hung) instead of waiting with it for ever.
TEST(SingleInstanceDelivery, AStuckRunningInstanceFailsTheHandOverInsteadOfHangingIt) {
    const std::string identifier = "com.example.stuck" + std::to_string(GetCurrentProcessId());
    const auto names = services::singleInstanceNames(identifier);
    HANDLE claimed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE unstick = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread running([&] {
        Win32SingleInstance first;
        first.claim(names, [](std::uint64_t, std::string_view) { return services::MessageReply::Handled; });
        SetEvent(claimed);
        // Stuck: nothing sent to this thread's endpoint is taken until then.
        WaitForSingleObject(unstick, 20000);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        first.release();
    });
    ASSERT_EQ(WaitForSingleObject(claimed, 10000), WAIT_OBJECT_0);
    Win32SingleInstance second(std::chrono::milliseconds(1000));
    const auto start = std::chrono::steady_clock::now();
    const auto delivery = second.deliver(names, services::kHandoverTag, "wd|a");
    const auto waited = std::chrono::steady_clock::now() - start;
    SetEvent(unstick);
    running.join();
    CloseHandle(claimed);
    CloseHandle(unstick);
    EXPECT_EQ(delivery, services::SingleInstanceMechanism::Delivery::Failed);
    EXPECT_LT(waited, std::chrono::seconds(5));
}

}  // namespace
}  // namespace marlo::win32
