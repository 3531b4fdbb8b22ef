#pragma once

#include "platform/MessageReceiver.h"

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

} // namespace morvellan
