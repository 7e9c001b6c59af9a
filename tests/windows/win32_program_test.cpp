// The Windows program on a machine without a WebView2 runtime: it shows the
// runtime-missing dialog once, and when the user has confirmed it, ends with
// exit code 101 and the runtime-not-found message on standard error.
//
// MARLO_PROGRAM names the program (a path on this side of Wine, as the build
// knows it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32/win32_engine_check.h"

namespace marlo::win32 {
namespace {

std::filesystem::path folderOfTest() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
}

// Wine shows the host's root as drive Z:.
std::wstring windowsPathOf(const char* hostPath) {
    std::wstring path = L"Z:";
    for (const char* c = hostPath; *c != '\0'; ++c) path.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(*c));
    return path;
}

TEST(ProgramWithoutWebViewRuntime, ShowsTheDialogOnceAndEndsWith101) {
    const char* program = std::getenv("MARLO_PROGRAM");
    ASSERT_NE(program, nullptr) << "MARLO_PROGRAM is not set";
    const std::wstring programPath = windowsPathOf(program);
    ASSERT_TRUE(std::filesystem::exists(programPath));

    wchar_t temp[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path errorsFile =
        std::filesystem::path(temp) / (L"marlo-program-" + std::to_wstring(GetCurrentProcessId()) + L".txt");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE errors = CreateFileW(errorsFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(errors, INVALID_HANDLE_VALUE);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = errors;
    startup.hStdError = errors;
    std::wstring commandLine = L"\"" + programPath + L"\"";
    PROCESS_INFORMATION run{};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                               &run));
    CloseHandle(errors);

    // Another process plays the user and confirms each dialog of the program.
    const std::wstring stopName = L"marlo-program-dismisser-stop-" + std::to_wstring(GetCurrentProcessId());
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, stopName.c_str());
    ASSERT_NE(stop, nullptr);
    std::wstring dismisserLine = L"\"" + (folderOfTest() / L"win32_dialog_dismisser.exe").wstring() + L"\" " +
                                 std::to_wstring(run.dwProcessId) + L" " + stopName;
    STARTUPINFOW plain{};
    plain.cb = sizeof plain;
    PROCESS_INFORMATION dismisser{};
    ASSERT_TRUE(CreateProcessW(nullptr, dismisserLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &plain,
                               &dismisser));

    const DWORD waited = WaitForSingleObject(run.hProcess, 60000);
    if (waited != WAIT_OBJECT_0) TerminateProcess(run.hProcess, 1);
    DWORD exitCode = 0;
    GetExitCodeProcess(run.hProcess, &exitCode);
    SetEvent(stop);
    WaitForSingleObject(dismisser.hProcess, 30000);
    DWORD confirmed = 0;
    GetExitCodeProcess(dismisser.hProcess, &confirmed);

    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the program did not end after the dialog";
    EXPECT_EQ(exitCode, 101u);
    EXPECT_EQ(confirmed, 1u) << "dialogs with the expected text + 10 x dialogs without it";
    std::ifstream file(errorsFile, std::ios::binary);
    std::stringstream written;
    written << file.rdbuf();
    EXPECT_NE(written.str().find(kRuntimeNotFound), std::string::npos) << written.str();

    for (HANDLE handle : {run.hThread, run.hProcess, dismisser.hThread, dismisser.hProcess, stop}) CloseHandle(handle);
    file.close();
    std::error_code ignored;
    std::filesystem::remove(errorsFile, ignored);
}

}  // namespace
}  // namespace marlo::win32
