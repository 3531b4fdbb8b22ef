#pragma once

#include <QObject>

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

class QWidget;

namespace morvellan {

// Runs call on the thread of context and returns when it has run there. From that
// thread itself it is a direct call; from any other thread it is queued to that
// thread's event loop and the caller waits until it has run. An exception thrown by
// call is handed back to the caller's thread.
void CallOnThreadOf(QObject& context, const std::function<void()>& call);

// Runs one job at a time on a worker thread, so the windows stay painted and movable
// while a picture decodes. The job talks to the windows only through the
// GuiThreadReceiver and GuiThreadDialogs wrappers, whose calls block until the GUI
// thread has handled them. Create and use the runner on the GUI thread.
class JobRunner : public QObject {
    Q_OBJECT

public:
    explicit JobRunner(QObject* parent = nullptr);
    // Cancels a running job and waits for its end.
    ~JobRunner() override;

    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Read by the jobs at their check points; set by the cancel button, cleared when a
    // run is begun. Starting a job does not clear it.
    std::atomic<bool> CancelRequested{false};

    // Starts job on the worker thread; false (and nothing started) while a job runs.
    // An exception that escapes the job is caught on the worker and onError is called
    // on the GUI thread after the job has ended, before finished() is emitted.
    bool start(std::function<void()> job, std::function<void()> onError = {});

    // True from start() until the job has returned and its end has been handled on the
    // GUI thread (just before finished()).
    bool isRunning() const { return running_; }

    // Runs a local event loop until the job has ended, so the job's blocking calls
    // into the GUI thread are still delivered (waiting plainly would deadlock). User
    // input is held back meanwhile. Returns at once when no job runs.
    void waitForEnd();

    // Sets CancelRequested and waits for the end of the job.
    void cancelAndWait();

    // Closing window while a job runs first cancels the job and waits for its end;
    // then the window's own close handling goes on (it may write the settings).
    void guardClose(QWidget* window);

signals:
    // Emitted on the GUI thread once a job has ended.
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void workerDone();

    std::thread worker_;
    bool running_ = false;
    std::function<void()> onError_;
    std::exception_ptr error_;
};

} // namespace morvellan
