#include "app/windows/JobRunner.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <future>
#include <memory>
#include <stdexcept>

namespace morvellan {

void CallOnThreadOf(QObject& context, const std::function<void()>& call)
{
    if (QThread::currentThread() == context.thread()) {
        call();
        return;
    }
    // A queued call whose caller waits on a promise: an exception must not cross Qt's
    // event handling, so it travels back through the promise; a call dropped unrun
    // (its context deleted) breaks the promise instead of leaving the caller waiting.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> result = done->get_future();
    const bool queued = QMetaObject::invokeMethod(
        &context,
        [done, &call] {
            try {
                call();
                done->set_value();
            } catch (...) {
                done->set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    if (!queued)
        throw std::runtime_error("the GUI thread could not be reached");
    result.get();
}

JobRunner::JobRunner(QObject* parent)
    : QObject(parent)
{
}

JobRunner::~JobRunner()
{
    if (running_ && QCoreApplication::instance())
        cancelAndWait();
    if (worker_.joinable())
        worker_.join();
}

bool JobRunner::start(std::function<void()> job, std::function<void()> onError)
{
    if (running_)
        return false;
    if (worker_.joinable())
        worker_.join();
    running_ = true;
    error_ = nullptr;
    onError_ = std::move(onError);
    worker_ = std::thread([this, job = std::move(job)] {
        try {
            job();
        } catch (...) {
            error_ = std::current_exception();
        }
        QMetaObject::invokeMethod(this, [this] { workerDone(); }, Qt::QueuedConnection);
    });
    return true;
}

void JobRunner::workerDone()
{
    if (worker_.joinable())
        worker_.join();
    running_ = false;
    const bool failed = error_ != nullptr;
    error_ = nullptr;
    // Taken out first: the report may open a modal box in which a new job starts.
    const std::function<void()> onError = std::move(onError_);
    onError_ = {};
    if (failed && onError)
        onError();
    emit finished();
}

void JobRunner::waitForEnd()
{
    if (!running_)
        return;
    QEventLoop loop;
    connect(this, &JobRunner::finished, &loop, &QEventLoop::quit);
    while (running_)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void JobRunner::cancelAndWait()
{
    CancelRequested = true;
    waitForEnd();
}

void JobRunner::guardClose(QWidget* window)
{
    window->installEventFilter(this);
}

bool JobRunner::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && running_)
        cancelAndWait();
    return QObject::eventFilter(watched, event);
}

} // namespace morvellan
