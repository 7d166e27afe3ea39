// Hands bytesight.exe the kinds of Windows pipe a Windows parent may give
// it, made here (the pipes wine makes from Linux descriptors are all plain
// byte pipes): message-mode pipes as standard input, with messages longer
// than the program's buffer and empty ones among them; an anonymous pipe
// with an empty write; and non-blocking (PIPE_NOWAIT) pipes as standard
// input and as standard output, written and read in bursts with pauses, so
// that they stand empty or full for a while; and the server end of a named
// pipe handed over before its other end is opened, a second later, in
// either direction, or opened and closed having sent nothing, as a parent
// that connects its pipes after starting its children does. Each listing
// must be exactly the program's listing of the same bytes from a file, with
// status 0. When the reader of a full non-blocking output goes away, or
// came and went before the program started, the program must end with a
// broken pipe rather than wait for ever.
//
//   pipe_kinds PROGRAM
//
// PROGRAM is a Windows path, or a path of the build machine, which wine
// shows as drive Z:. Prints a line for each case and ends with status 1 if
// any failed.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Long enough for any machine; a program that waits for ever is ended
// after it, and the case fails.
constexpr DWORD RUN_LIMIT_MS = 120000;

enum class PipeKind { named_input, anonymous_input, named_output };

constexpr DWORD BYTE_WAIT = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
constexpr DWORD BYTE_NOWAIT = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_NOWAIT;
constexpr DWORD MESSAGE_WAIT = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT;
constexpr DWORD MESSAGE_NOWAIT = PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_NOWAIT;

// When our end of a named pipe opens it: before the program starts, after
// it has started, or before it starts and closes again at once.
constexpr DWORD OPENED_FIRST = 0;
constexpr DWORD OPENED_AFTER_A_SECOND = 1000;
constexpr DWORD OPENED_AND_CLOSED = ~DWORD{0};

struct PipeCase {
    const char* name;
    PipeKind kind;
    DWORD mode;           // a named pipe's
    DWORD our_end_opened; // a named pipe's
    // Input: the messages or writes, in order. Output: the size of the
    // input file, then how much the reader takes between pauses.
    std::vector<size_t> sizes;
    DWORD pause_ms;
    // Output: the reader closes its end after this much; 0 reads it all.
    size_t reader_leaves_after;
};

const PipeCase PIPE_CASES[] = {
    {"message mode: long, empty and short messages",
     PipeKind::named_input,
     MESSAGE_WAIT,
     OPENED_FIRST,
     {100000, 10, 0, 65530, 70000, 5},
     0,
     0},
    {"message mode: empty messages first, between and last",
     PipeKind::named_input,
     MESSAGE_WAIT,
     OPENED_FIRST,
     {0, 20, 0, 0, 20, 0},
     0,
     0},
    // Windows passes an empty write on as a read of no bytes; wine passes
    // nothing on, and there the case checks only the bytes.
    {"anonymous pipe: an empty write between two",
     PipeKind::anonymous_input,
     0,
     OPENED_FIRST,
     {20, 0, 20},
     0,
     0},
    {"PIPE_NOWAIT input: bursts with pauses",
     PipeKind::named_input,
     BYTE_NOWAIT,
     OPENED_FIRST,
     {3000, 5000, 1, 40000, 17, 70000, 8},
     50,
     0},
    {"PIPE_NOWAIT output: read in bursts with pauses",
     PipeKind::named_output,
     BYTE_NOWAIT,
     OPENED_FIRST,
     {200000, 30000},
     30,
     0},
    {"PIPE_NOWAIT output: the reader leaves",
     PipeKind::named_output,
     BYTE_NOWAIT,
     OPENED_FIRST,
     {200000, 30000},
     30,
     10000},
    {"input not yet opened, byte mode: the writer comes a second later",
     PipeKind::named_input,
     BYTE_WAIT,
     OPENED_AFTER_A_SECOND,
     {3000, 70000},
     0,
     0},
    {"input not yet opened, message mode: the writer comes a second later",
     PipeKind::named_input,
     MESSAGE_WAIT,
     OPENED_AFTER_A_SECOND,
     {3000, 0, 70000},
     0,
     0},
    {"input not yet opened, byte mode, PIPE_NOWAIT: the writer comes a second later",
     PipeKind::named_input,
     BYTE_NOWAIT,
     OPENED_AFTER_A_SECOND,
     {3000, 70000},
     20,
     0},
    {"input not yet opened, message mode, PIPE_NOWAIT: the writer comes a second later",
     PipeKind::named_input,
     MESSAGE_NOWAIT,
     OPENED_AFTER_A_SECOND,
     {3000, 70000},
     20,
     0},
    {"input not yet opened: the writer comes a second later and sends nothing",
     PipeKind::named_input,
     BYTE_WAIT,
     OPENED_AFTER_A_SECOND,
     {},
     0,
     0},
    {"input not yet opened, PIPE_NOWAIT: the writer comes a second later and sends nothing",
     PipeKind::named_input,
     BYTE_NOWAIT,
     OPENED_AFTER_A_SECOND,
     {},
     0,
     0},
    {"input opened and closed, sending nothing, before the program starts",
     PipeKind::named_input,
     BYTE_WAIT,
     OPENED_AND_CLOSED,
     {},
     0,
     0},
    {"output not yet opened, byte mode: the reader comes a second later",
     PipeKind::named_output,
     BYTE_WAIT,
     OPENED_AFTER_A_SECOND,
     {100000, 1000000},
     0,
     0},
    {"output not yet opened, message mode: the reader comes a second later",
     PipeKind::named_output,
     MESSAGE_WAIT,
     OPENED_AFTER_A_SECOND,
     {100000, 1000000},
     0,
     0},
    {"output not yet opened, byte mode, PIPE_NOWAIT: the reader comes a second later",
     PipeKind::named_output,
     BYTE_NOWAIT,
     OPENED_AFTER_A_SECOND,
     {100000, 30000},
     10,
     0},
    {"output not yet opened, message mode, PIPE_NOWAIT: the reader comes a second later",
     PipeKind::named_output,
     MESSAGE_NOWAIT,
     OPENED_AFTER_A_SECOND,
     {100000, 30000},
     10,
     0},
    {"output opened and closed before the program starts",
     PipeKind::named_output,
     BYTE_WAIT,
     OPENED_AND_CLOSED,
     {1000, 1000000},
     0,
     1},
};

std::wstring windows_path(const char* path) {
    std::wstring wide = path[0] == '/' ? L"Z:" : L"";
    for (; *path != '\0'; ++path) {
        wide += *path == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*path));
    }
    return wide;
}

std::string test_bytes(size_t count, uint32_t seed) {
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

std::wstring unique_name(const wchar_t* folder, const wchar_t* purpose) {
    return std::wstring(folder) + L"bytesight-pipe-kinds-" +
           std::to_wstring(GetCurrentProcessId()) + L"-" + purpose;
}

std::wstring temporary_name(const wchar_t* purpose) {
    wchar_t folder[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, folder);
    return unique_name(folder, purpose);
}

SECURITY_ATTRIBUTES inheritable() {
    return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
}

HANDLE open_inheritable(const std::wstring& name, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES attributes = inheritable();
    return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                       creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool write_whole_file(const std::wstring& name, const std::string& bytes) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD put = 0;
    bool written = file != INVALID_HANDLE_VALUE &&
                   WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
                   put == bytes.size();
    CloseHandle(file);
    return written;
}

std::string read_whole_file(const std::wstring& name) {
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string bytes;
    char block[65536];
    DWORD got = 0;
    while (file != INVALID_HANDLE_VALUE && ReadFile(file, block, sizeof block, &got, nullptr) &&
           got > 0) {
        bytes.append(block, got);
    }
    CloseHandle(file);
    return bytes;
}

struct Run {
    bool ended = false;
    DWORD status = 0;
    std::string output;
    std::string error;
};

// Starts the program with these standard handles; the only handles it
// inherits are those, so that it holds no other end of a pipe open.
bool start(const std::wstring& program, HANDLE input, HANDLE output, HANDLE error,
           PROCESS_INFORMATION& process) {
    std::wstring command_line = L"\"" + program + L"\" -C";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    return CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &process) != 0;
}

// Waits for the program, ending it when it outlasts the limit.
void finish(PROCESS_INFORMATION& process, Run& run) {
    run.ended = WaitForSingleObject(process.hProcess, RUN_LIMIT_MS) == WAIT_OBJECT_0;
    if (!run.ended) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
}

// The program's listing of bytes read from a file: what each pipe must give.
Run listing_from_file(const std::wstring& program, const std::string& bytes) {
    Run run;
    std::wstring input_name = temporary_name(L"reference-input");
    std::wstring output_name = temporary_name(L"reference-output");
    write_whole_file(input_name, bytes);
    HANDLE input = open_inheritable(input_name, GENERIC_READ, OPEN_EXISTING);
    HANDLE output = open_inheritable(output_name, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    bool started = start(program, input, output, output, process);
    CloseHandle(input);
    CloseHandle(output);
    if (started) {
        finish(process, run);
        run.output = read_whole_file(output_name);
    }
    DeleteFileW(input_name.c_str());
    DeleteFileW(output_name.c_str());
    return run;
}

// Writes the pieces to a pipe, one WriteFile each (one message each in
// message mode), pausing between them, and closes it.
struct Feeding {
    HANDLE pipe;
    std::vector<std::string> pieces;
    DWORD pause_ms;
    const std::wstring* opens_late; // the pipe's name, when our end opens it after the start
};

// Our end of a named pipe, opened a second after the program started.
HANDLE open_late(const std::wstring& name, DWORD access) {
    Sleep(OPENED_AFTER_A_SECOND);
    return CreateFileW(name.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

DWORD WINAPI feed(void* context) {
    auto& job = *static_cast<Feeding*>(context);
    if (job.opens_late != nullptr) {
        job.pipe = open_late(*job.opens_late, GENERIC_WRITE);
    }
    for (size_t index = 0; index < job.pieces.size(); ++index) {
        if (index > 0 && job.pause_ms > 0) {
            Sleep(job.pause_ms);
        }
        const std::string& piece = job.pieces[index];
        DWORD put = 0;
        if (!WriteFile(job.pipe, piece.data(), static_cast<DWORD>(piece.size()), &put, nullptr)) {
            break; // the program has gone: what it listed tells
        }
    }
    CloseHandle(job.pipe);
    return 0;
}

// Reads a pipe to its end in bursts, pausing between them, or closes it
// early after leave_after bytes.
struct Draining {
    HANDLE pipe;
    size_t burst;
    DWORD pause_ms;
    size_t leave_after;
    const std::wstring* opens_late;
    std::string bytes;
};

DWORD WINAPI drain(void* context) {
    auto& job = *static_cast<Draining*>(context);
    if (job.opens_late != nullptr) {
        job.pipe = open_late(*job.opens_late, GENERIC_READ);
    }
    char block[65536];
    size_t since_pause = 0;
    DWORD got = 0;
    while (ReadFile(job.pipe, block, sizeof block, &got, nullptr)) {
        job.bytes.append(block, got);
        if (job.leave_after > 0 && job.bytes.size() >= job.leave_after) {
            break;
        }
        since_pause += got;
        if (since_pause >= job.burst) {
            Sleep(job.pause_ms);
            since_pause = 0;
        }
    }
    CloseHandle(job.pipe);
    return 0;
}

// The two ends of a pipe of the case's kind: the program's end, which it
// inherits, and ours, which it does not. Our end of a named pipe is opened
// here unless it opens after the start, when it is left invalid.
bool make_pipe(const PipeCase& pipe_case, const std::wstring& name, HANDLE& program_end,
               HANDLE& our_end) {
    SECURITY_ATTRIBUTES attributes = inheritable();
    if (pipe_case.kind == PipeKind::anonymous_input) {
        return CreatePipe(&program_end, &our_end, &attributes, 0) &&
               SetHandleInformation(our_end, HANDLE_FLAG_INHERIT, 0);
    }
    bool is_output = pipe_case.kind == PipeKind::named_output;
    program_end = CreateNamedPipeW(
        name.c_str(), is_output ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND, pipe_case.mode, 1,
        is_output ? 4096 : 0, is_output ? 0 : 65536, 0, &attributes);
    if (program_end == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (pipe_case.our_end_opened == OPENED_AFTER_A_SECOND) {
        return true;
    }
    our_end = CreateFileW(name.c_str(), is_output ? GENERIC_READ : GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (our_end == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (pipe_case.our_end_opened == OPENED_AND_CLOSED) {
        CloseHandle(our_end);
        our_end = INVALID_HANDLE_VALUE;
    }
    return true;
}

// Runs the program on a pipe of the case's kind, the other end fed or
// drained by a thread of ours; returns the run and the bytes listed.
Run run_through_pipe(const std::wstring& program, const PipeCase& pipe_case, int number,
                     std::string& listed) {
    Run run;
    bool is_output = pipe_case.kind == PipeKind::named_output;
    std::wstring pipe_name =
        unique_name(L"\\\\.\\pipe\\", (L"case-" + std::to_wstring(number)).c_str());
    std::wstring file_name = temporary_name(L"file");
    std::wstring error_name = temporary_name(L"error");
    HANDLE program_end = INVALID_HANDLE_VALUE;
    HANDLE our_end = INVALID_HANDLE_VALUE;
    if (!make_pipe(pipe_case, pipe_name, program_end, our_end)) {
        run.error = "the pipe could not be made: error " + std::to_string(GetLastError());
        return run;
    }

    const std::wstring* opens_late =
        pipe_case.our_end_opened == OPENED_AFTER_A_SECOND ? &pipe_name : nullptr;
    Feeding feeding{our_end, {}, pipe_case.pause_ms, opens_late};
    Draining draining{our_end,    0, pipe_case.pause_ms, pipe_case.reader_leaves_after,
                      opens_late, {}};
    HANDLE file = INVALID_HANDLE_VALUE;
    if (is_output) {
        listed = test_bytes(pipe_case.sizes[0], static_cast<uint32_t>(number));
        draining.burst = pipe_case.sizes[1];
        write_whole_file(file_name, listed);
        file = open_inheritable(file_name, GENERIC_READ, OPEN_EXISTING);
    } else {
        for (size_t size : pipe_case.sizes) {
            feeding.pieces.push_back(test_bytes(size, static_cast<uint32_t>(listed.size() + size)));
            listed += feeding.pieces.back();
        }
        file = open_inheritable(file_name, GENERIC_WRITE, CREATE_ALWAYS);
    }
    HANDLE error = open_inheritable(error_name, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    bool started = is_output ? start(program, file, program_end, error, process)
                             : start(program, program_end, file, error, process);
    CloseHandle(program_end); // the program's alone now: its end goes when it does
    CloseHandle(file);
    CloseHandle(error);
    if (!started) {
        CloseHandle(our_end);
    } else {
        HANDLE thread = is_output ? CreateThread(nullptr, 0, drain, &draining, 0, nullptr)
                                  : CreateThread(nullptr, 0, feed, &feeding, 0, nullptr);
        finish(process, run);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        run.output = is_output ? draining.bytes : read_whole_file(file_name);
        run.error = read_whole_file(error_name);
    }
    DeleteFileW(file_name.c_str());
    DeleteFileW(error_name.c_str());
    return run;
}

std::string describe(const Run& run) {
    std::string text = run.ended ? "status " + std::to_string(run.status) : "did not end";
    text += ", " + std::to_string(run.output.size()) + " bytes listed";
    std::string error = run.error.substr(0, run.error.find_last_not_of("\r\n") + 1);
    if (!error.empty()) {
        text += ", standard error \"" + error + "\"";
    }
    return text;
}

// What is wrong with the run, or nothing.
std::string check(const PipeCase& pipe_case, const Run& run, const Run& expected) {
    if (!expected.ended || expected.status != 0) {
        return "the listing from a file failed: " + describe(expected);
    }
    if (pipe_case.reader_leaves_after > 0) {
        if (!run.ended || run.status != 1 || run.error.find("Broken pipe") == std::string::npos) {
            return "not ended by a broken pipe: " + describe(run);
        }
        if (expected.output.compare(0, run.output.size(), run.output) != 0) {
            return "what was read is not the start of the listing";
        }
        return "";
    }
    if (!run.ended || run.status != 0 || run.output != expected.output) {
        size_t same = 0;
        while (same < run.output.size() && same < expected.output.size() &&
               run.output[same] == expected.output[same]) {
            ++same;
        }
        return describe(run) + " where the file gives status 0 and " +
               std::to_string(expected.output.size()) + " bytes; the first " +
               std::to_string(same) + " are the same";
    }
    return "";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pipe_kinds PROGRAM\n");
        return 2;
    }
    std::wstring program = windows_path(argv[1]);
    int failures = 0;
    int number = 0;
    for (const PipeCase& pipe_case : PIPE_CASES) {
        std::string listed;
        Run run = run_through_pipe(program, pipe_case, ++number, listed);
        std::string problem = check(pipe_case, run, listing_from_file(program, listed));
        std::printf("%s %s%s%s\n", problem.empty() ? "ok" : "FAIL", pipe_case.name,
                    problem.empty() ? "" : ": ", problem.c_str());
        std::fflush(stdout);
        failures += problem.empty() ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
