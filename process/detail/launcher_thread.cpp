#include "process/detail/launcher_thread.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace process::detail {
namespace {

struct Job {
    const std::function<void()>* work = nullptr;
    bool done = false;
    std::exception_ptr failure;
};

class LauncherThread {
public:
    base::Result<base::Done> run(const std::function<void()>& work) {
        Job job;
        job.work = &work;
        std::unique_lock lock(mutex_);
        // A forked copy of this program has none of its threads: it needs a
        // launcher thread of its own.
        if (owner_ != ::getpid()) {
            if (const int failure = start(); failure != 0) {
                return base::Error("cannot start the thread that starts child processes", failure);
            }
            owner_ = ::getpid();
            queue_.clear();
        }
        queue_.push_back(&job);
        work_ready_.notify_one();
        job_done_.wait(lock, [&] { return job.done; });
        if (job.failure) {
            std::rethrow_exception(job.failure);
        }
        return base::Done{};
    }

private:
    // Called with the lock held. The new thread inherits the signal mask of
    // the thread that creates it, so every signal is blocked around the
    // creation: no signal can ever be delivered to it.
    int start() {
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        int failure = 0;
        try {
            std::thread([this] { serve(); }).detach();
        } catch (const std::system_error& error) {
            failure = error.code().value();
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return failure;
    }

    [[noreturn]] void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [&] { return !queue_.empty(); });
            Job* job = queue_.front();
            queue_.pop_front();
            lock.unlock();
            try {
                (*job->work)();
            } catch (...) {
                job->failure = std::current_exception();
            }
            lock.lock();
            job->done = true;
            job_done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable job_done_;
    std::deque<Job*> queue_;
    pid_t owner_ = 0;  // the process whose launcher thread this is; 0: none yet
};

}  // namespace

base::Result<base::Done> run_on_launcher_thread(const std::function<void()>& job) {
    // Never destroyed: the thread serves until the program ends, and its
    // children are tied to it.
    static auto* const launcher = new LauncherThread;
    return launcher->run(job);
}

}  // namespace process::detail
