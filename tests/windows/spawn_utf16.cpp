// Runs a program once for each line of a case file, with a command line
// given exactly as UTF-16, which no POSIX argument vector can carry (a lone
// surrogate has no UTF-8 form), and reports what each run did.
//
//   spawn_utf16 PROGRAM CASES
//
// Each line of CASES is the argument to pass, as hexadecimal UTF-16 code
// units of four digits. For each one this writes a line: the exit status,
// the number of bytes written to standard output, and standard error in
// hexadecimal. Standard error is a pipe, as when the output is redirected.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::wstring widen_ascii(const char* text) {
    std::wstring wide;
    for (; *text != '\0'; ++text) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    }
    return wide;
}

// Reads both pipes as the program writes them, so that neither fills up and
// stops it, until both are closed.
void drain(HANDLE pipes[2], std::string texts[2]) {
    bool open[2] = {true, true};
    char block[4096];
    while (open[0] || open[1]) {
        bool moved = false;
        for (int index = 0; index < 2; ++index) {
            DWORD available = 0;
            if (!open[index]) {
                continue;
            }
            if (!PeekNamedPipe(pipes[index], nullptr, 0, nullptr, &available, nullptr)) {
                open[index] = false;
                continue;
            }
            DWORD got = 0;
            if (available > 0 && ReadFile(pipes[index], block, sizeof block, &got, nullptr)) {
                texts[index].append(block, got);
                moved = true;
            }
        }
        if (!moved) {
            Sleep(1);
        }
    }
}

void print_hex(const std::string& bytes) {
    for (unsigned char byte : bytes) {
        std::printf("%02x", byte);
    }
    std::printf(bytes.empty() ? "- " : " ");
}

bool run_case(const std::wstring& program, const std::wstring& argument) {
    std::wstring command_line = L"\"" + program + L"\" " + argument;

    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reads[2] = {nullptr, nullptr};
    HANDLE writes[2] = {nullptr, nullptr};
    for (int index = 0; index < 2; ++index) {
        if (!CreatePipe(&reads[index], &writes[index], &inherited, 0)) {
            return false;
        }
        SetHandleInformation(reads[index], HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writes[0];
    startup.hStdError = writes[1];
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::printf("spawn-failed %lu\n", GetLastError());
        return false;
    }
    CloseHandle(writes[0]);
    CloseHandle(writes[1]);
    std::string texts[2];
    drain(reads, texts);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(reads[0]);
    CloseHandle(reads[1]);

    std::printf("%lu ", status);
    print_hex(texts[0]);
    print_hex(texts[1]);
    std::printf("\n");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: spawn_utf16 PROGRAM CASES\n");
        return 2;
    }
    std::FILE* cases = std::fopen(argv[2], "r");
    if (cases == nullptr) {
        std::fprintf(stderr, "spawn_utf16: cannot open %s\n", argv[2]);
        return 2;
    }
    std::wstring program = widen_ascii(argv[1]);
    static char line[4 * 32768 + 16];
    while (std::fgets(line, sizeof line, cases) != nullptr) {
        std::wstring argument;
        size_t length = std::strlen(line);
        for (size_t index = 0; index + 4 <= length && line[index] != '\n'; index += 4) {
            char unit[5] = {line[index], line[index + 1], line[index + 2], line[index + 3], '\0'};
            argument += static_cast<wchar_t>(std::strtoul(unit, nullptr, 16));
        }
        if (!run_case(program, argument)) {
            return 1;
        }
        std::fflush(stdout);
    }
    std::fclose(cases);
    return 0;
}
