#include "app/windows/JobRunner.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <stdexcept>

namespace morvellan {

void CallOnThreadOf(QObject& context, const std::function<void()>& call)
{
    if (QThread::currentThread() == context.thread()) {
        call();
        return;
    }
    // An exception must not cross Qt's event handling; it is carried back instead.
    std::exception_ptr error;
    const bool invoked = QMetaObject::invokeMethod(
        &context,
        [&] {
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!invoked)
        throw std::runtime_error("the GUI thread could not be reached");
    if (error)
        std::rethrow_exception(error);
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
    if (failed && onError_)
        onError_();
    onError_ = {};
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
