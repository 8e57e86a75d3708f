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
        std::string output;  // bytes the tool prints
        bool startFails = false;
        // Printed after `output`, each chunk delivered by a read of its own (a
        // read smaller than the chunk leaves the rest for the next one).
        std::vector<std::string> chunks{};
        // After this many successful reads the next read fails although
        // output is left; negative: reads fail only at the end.
        int readsBeforeFailure = -1;

        static Run printing(std::string output) {
            Run run;
            run.output = std::move(output);
            return run;
        }
        static Run failingToStart() {
            Run run;
            run.startFails = true;
            return run;
        }
        static Run inChunks(std::vector<std::string> chunks, int readsBeforeFailure = -1) {
            Run run;
            run.chunks = std::move(chunks);
            run.readsBeforeFailure = readsBeforeFailure;
            return run;
        }
    };

    // Answers for the next runs, in order; a run beyond them prints nothing.
    std::deque<Run> script;
    std::vector<std::u16string> started;
    bool createPipeFails = false;
    int pipesCreated = 0;

    // What happened to the pipes, in order: "start", "read", "close write",
    // "close read". Tests may add their own entries (a clock's sleeps).
    std::vector<std::string> events;
    std::vector<std::size_t> readSizes;  // the buffer size of every read
    int readEndsClosed = 0;
    int writeEndsClosed = 0;
    // Reads while the engine still held the write end: on a real pipe such a
    // read would not see the end of the output.
    int readsWhileWriteEndOpen = 0;

    std::optional<ToolPipe> createPipe() override {
        if (createPipeFails) return std::nullopt;
        ++pipesCreated;
        auto shared = std::make_shared<Channel>();
        shared->owner = this;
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
        events.push_back("start");
        Channel& channel = *static_cast<WriteEnd&>(output).channel;
        channel.bytes += run.output;
        channel.chunks.assign(run.chunks.begin(), run.chunks.end());
        channel.readsBeforeFailure = run.readsBeforeFailure;
        return true;
    }

    std::u16string decodeToolText(std::string_view bytes) override { return fromUtf8(bytes); }

private:
    struct Channel {
        std::string bytes;
        std::size_t readPos = 0;
        std::deque<std::string> chunks;
        int readsBeforeFailure = -1;
        bool writeEndOpen = true;
        FakeToolProcesses* owner = nullptr;
    };
    class ReadEnd final : public PipeReadEnd {
    public:
        explicit ReadEnd(std::shared_ptr<Channel> c) : channel(std::move(c)) {}
        ~ReadEnd() override {
            ++channel->owner->readEndsClosed;
            channel->owner->events.push_back("close read");
        }
        std::optional<std::size_t> read(std::span<char> buffer) override {
            FakeToolProcesses& owner = *channel->owner;
            owner.events.push_back("read");
            owner.readSizes.push_back(buffer.size());
            if (channel->writeEndOpen) ++owner.readsWhileWriteEndOpen;
            if (channel->readsBeforeFailure == 0) return std::nullopt;
            if (channel->readsBeforeFailure > 0) --channel->readsBeforeFailure;
            if (channel->readPos == channel->bytes.size()) {
                if (channel->chunks.empty()) return std::nullopt;
                channel->bytes = std::move(channel->chunks.front());
                channel->readPos = 0;
                channel->chunks.pop_front();
            }
            // An empty chunk is a successful read of nothing, as a pipe gives
            // for a write of zero bytes on Windows.
            const std::size_t n = std::min(buffer.size(), channel->bytes.size() - channel->readPos);
            std::copy_n(channel->bytes.data() + channel->readPos, n, buffer.data());
            channel->readPos += n;
            return n;
        }
        std::shared_ptr<Channel> channel;
    };
    class WriteEnd final : public PipeWriteEnd {
    public:
        explicit WriteEnd(std::shared_ptr<Channel> c) : channel(std::move(c)) {}
        ~WriteEnd() override {
            channel->writeEndOpen = false;
            ++channel->owner->writeEndsClosed;
            channel->owner->events.push_back("close write");
        }
        std::shared_ptr<Channel> channel;
    };
};

}  // namespace n4::test
