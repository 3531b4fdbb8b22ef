#pragma once

#include <cstdint>
#include <string>

namespace morvellan {

// Window messages between the jobs and their receivers. The numbers start at the
// platform's first private message, 1024.
inline constexpr int WM_USER_BASE = 1024;
inline constexpr int WM_PROGRESS = WM_USER_BASE + 1;   // wParam n (from 1), lParam total; total 0 ends the job
inline constexpr int WM_FILENAME = WM_USER_BASE + 2;   // wParam 0, text: full path
inline constexpr int WM_STATUSTEXT = WM_USER_BASE + 3; // wParam 0, text: status bar text
inline constexpr int WM_CANCELJOB = WM_USER_BASE + 100;

// One message as a job sends it. Texts travel by value, so the sender's copy may
// change as soon as post() returns.
struct Message {
    int number = 0;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0; // the number of a number message; unused for text messages
    std::string text;        // the text of WM_FILENAME / WM_STATUSTEXT
    bool operator==(const Message&) const = default;
};

// The receiving window of a job. post() returns only after the receiver has handled
// the message, so messages are seen in the order sent and before the job goes on.
class MessageReceiver {
public:
    virtual ~MessageReceiver() = default;
    virtual void post(const Message& message) = 0;

    void postNumbers(int number, std::int64_t wParam, std::int64_t lParam)
    {
        post(Message{number, wParam, lParam, {}});
    }
    void postText(int number, std::int64_t wParam, std::string text)
    {
        post(Message{number, wParam, 0, std::move(text)});
    }
};

} // namespace morvellan
