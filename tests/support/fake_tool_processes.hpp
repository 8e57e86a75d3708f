// Tool processes for engine tests: each started command line is recorded and
// answered with a scripted output.
#pragma once

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/utf.hpp"
#include "platform/tool_process.hpp"

namespace n4::test {

class FakeToolProcesses final : public ToolProcesses {
public:
    struct Run {
        std::string output;     // bytes the tool prints
        bool startFails = false;
    };

    // Answers for the next runs, in order; a run beyond them prints nothing.
    std::deque<Run> script;
    std::vector<std::u16string> started;
    bool createPipeFails = false;
    int pipesCreated = 0;

    std::optional<ToolPipe> createPipe() override {
        if (createPipeFails) return std::nullopt;
        ++pipesCreated;
        auto shared = std::make_shared<Channel>();
        ToolPipe pipe;
        pipe.read = std::make_unique<ReadEnd>(shared);
        pipe.write = std::make_unique<WriteEnd>(shared);
        return pipe;
    }

    bool startHidden(const std::u16string& commandLine, PipeWriteEnd& output) override {
        Run run;
        if (!script.empty()) {
            run = script.front();
            script.pop_front();
        }
        if (run.startFails) return false;
        started.push_back(commandLine);
        static_cast<WriteEnd&>(output).channel->bytes += run.output;
        return true;
    }

    std::u16string decodeToolText(std::string_view bytes) override { return fromUtf8(bytes); }

private:
    struct Channel {
        std::string bytes;
        std::size_t readPos = 0;
    };
    class ReadEnd final : public PipeReadEnd {
    public:
        explicit ReadEnd(std::shared_ptr<Channel> c) : channel(std::move(c)) {}
        std::optional<std::size_t> read(std::span<char> buffer) override {
            const std::size_t n = std::min(buffer.size(), channel->bytes.size() - channel->readPos);
            if (n == 0) return std::nullopt;
            std::copy_n(channel->bytes.data() + channel->readPos, n, buffer.data());
            channel->readPos += n;
            return n;
        }
        std::shared_ptr<Channel> channel;
    };
    class WriteEnd final : public PipeWriteEnd {
    public:
        explicit WriteEnd(std::shared_ptr<Channel> c) : channel(std::move(c)) {}
        std::shared_ptr<Channel> channel;
    };
};

}  // namespace n4::test
