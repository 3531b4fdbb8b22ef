#pragma once

#include "platform/MessageReceiver.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace morvellan {

// Keeps every message it receives, in order; thread-safe, as jobs post from their own threads.
class RecordingReceiver : public MessageReceiver {
public:
    void post(const Message& message) override
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(message);
    }
    std::vector<Message> messages() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

// Records every message and runs a callback on each with its number (from 1), so that a test
// can cancel a job or change a file at a chosen message. Not locked: for a job that posts from
// the thread that runs it.
class CallbackReceiver : public MessageReceiver {
public:
    void post(const Message& message) override
    {
        messages.push_back(message);
        if (onMessage)
            onMessage(messages.size(), message);
    }
    std::vector<Message> messages;
    std::function<void(std::size_t, const Message&)> onMessage;
};

} // namespace morvellan
