/*
 * Provides the pipe and child-process calls used to run the external tool. createPipe makes an
 * inheritable pipe, and startHidden makes its write end the child's standard output and error; the
 * caller then reads the child's output through the read end. The bytes read back are decoded from
 * the thread's ANSI code page into UTF-16. Each pipe end owns its handle and closes it when
 * destroyed.
 */
#include <windows.h>

#include <climits>

#include "platform/tool_process.hpp"
#include "platform/win/scoped_handle.hpp"
#include "platform/win/wide.hpp"

namespace n4 {

namespace {

class WinReadEnd final : public PipeReadEnd {
public:
    explicit WinReadEnd(HANDLE handle) : handle_(handle) {}

    std::optional<std::size_t> read(std::span<char> buffer) override {
        DWORD count = 0;
        // ReadFile takes a DWORD count, so a larger buffer is filled at most MAXDWORD bytes per
        // call.
        const DWORD size = buffer.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(buffer.size());
        // Failure gives nullopt; a successful read of zero bytes is returned as 0.
        if (!ReadFile(handle_.get(), buffer.data(), size, &count, nullptr)) return std::nullopt;
        return count;
    }

private:
    win::ScopedHandle handle_;
};

class WinWriteEnd final : public PipeWriteEnd {
public:
    explicit WinWriteEnd(HANDLE handle) : handle_(handle) {}
    HANDLE get() const { return handle_.get(); }

private:
    win::ScopedHandle handle_;
};

class WinToolProcesses final : public ToolProcesses {
public:
    std::optional<ToolPipe> createPipe() override {
        SECURITY_ATTRIBUTES attributes{};
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = nullptr;
        // Inheritable, so the child started with handle inheritance receives the write end.
        attributes.bInheritHandle = TRUE;
        HANDLE readHandle = nullptr;
        HANDLE writeHandle = nullptr;
        if (!CreatePipe(&readHandle, &writeHandle, &attributes, 0)) return std::nullopt;
        ToolPipe pipe;
        pipe.read = std::make_unique<WinReadEnd>(readHandle);
        pipe.write = std::make_unique<WinWriteEnd>(writeHandle);
        return pipe;
    }

    bool startHidden(const std::u16string& commandLine, PipeWriteEnd& output) override {
        // Only a write end made by createPipe carries a native handle; any other PipeWriteEnd is
        // refused.
        auto* writeEnd = dynamic_cast<WinWriteEnd*>(&output);
        if (writeEnd == nullptr) return false;

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // Starts from this process's own startup information, then overrides the standard handles
        // and the window state.
        GetStartupInfoW(&startup);
        startup.hStdOutput = writeEnd->get();
        startup.hStdError = writeEnd->get();
        // SW_HIDE takes effect only because STARTF_USESHOWWINDOW is set in the next line.
        startup.wShowWindow = SW_HIDE;
        startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;

        // CreateProcessW may write into the command line while it runs.
        std::u16string writable = commandLine;
        PROCESS_INFORMATION process{};
        // With a null application name, the program is the first token of the command line;
        // handles are inherited so the child gets the pipe's write end.
        if (!CreateProcessW(nullptr, win::wide(writable), nullptr, nullptr, TRUE, 0, nullptr,
                            nullptr, &startup, &process)) {
            return false;
        }
        // Nothing waits on the child through these; held, they would keep its
        // process object alive after it exits.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return true;
    }

    std::u16string decodeToolText(std::string_view bytes) override {
        // Without MB_ERR_INVALID_CHARS, bytes the code page cannot convert
        // are replaced rather than failing the whole chunk. The engine's
        // chunks are at most 4095 bytes.
        std::u16string text;
        // Empty input, or input too long for the int length the API takes, yields empty text.
        if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return text;
        const int size = static_cast<int>(bytes.size());
        // The first call, made with no buffer, returns the UTF-16 length; the second fills a
        // string resized to that length.
        const int length = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), size, nullptr, 0);
        if (length <= 0) return text;
        text.resize(static_cast<std::size_t>(length));
        MultiByteToWideChar(CP_THREAD_ACP, 0, bytes.data(), size,
                            reinterpret_cast<wchar_t*>(text.data()), length);
        return text;
    }
};

}  // namespace

std::u16string_view toolFileName() { return u"dfu-util.exe"; }

ToolProcesses& systemToolProcesses() {
    static WinToolProcesses tools;
    return tools;
}

}  // namespace n4
