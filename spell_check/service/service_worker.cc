// The service's worker thread.

#include "spell_check/service/service_worker.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "spell_check/dictionaries/dictionary_cache.h"
#include "spell_check/dictionaries/dictionary_search.h"
#include "spell_check/helpers/cancellation.h"
#include "spell_check/helpers/event_counter.h"
#include "spell_check/helpers/helper_launch.h"
#include "spell_check/helpers/pool_clock.h"
#include "spell_check/helpers/pool_group.h"
#include "spell_check/service/spell_state.h"

namespace spell_check {
namespace {

ServiceWorker::Result RunJob(SpellState& state,
                             const DictionaryLoader& load,
                             const ServiceWorker::Job& job) {
  using Kind = ServiceWorker::Result::Kind;
  ServiceWorker::Result result;
  switch (job.kind) {
    case ServiceWorker::Job::Kind::kAvailableLanguages:
      result.kind = Kind::kLanguages;
      result.tags = ListLanguages();
      return result;
    case ServiceWorker::Job::Kind::kSpellCheck: {
      // The dictionary is resolved, and loaded, whatever the text.
      Dictionary* dictionary = GetDict(&state, job.tag, load);
      if (dictionary == nullptr) {
        result.kind = Kind::kNoDictionary;
        return result;
      }
      result.kind = Kind::kMisspellings;
      result.records =
          state.recent_checks.Check(job.tag, *dictionary, job.text);
      return result;
    }
  }
  // Every kind returns above; a job is made by the channel alone.
  g_assert_not_reached();
}

}  // namespace

// Guarded by mutex_: jobs_, results_ and stopping_, shared by both threads.
class ServiceWorker::Thread {
 public:
  explicit Thread(const HelperLaunch& launch) : launch_(launch) {}
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  int results_fd() const { return results_ready_.fd(); }
  void Submit(Job job);
  std::vector<Result> TakeResults();

 private:
  static gpointer RunThread(gpointer self);
  void Run();

  // Raised when the worker is to stop: the helpers' waits end at once.
  Cancellation cancel_;
  // Signalled when results are waiting to be taken.
  EventCounter results_ready_;

  // Guards jobs_, results_ and stopping_, which both threads use.
  std::mutex mutex_;
  // Notified when a job comes or the worker is to stop; waited on with
  // mutex_ held.
  std::condition_variable jobs_ready_;
  std::deque<Job> jobs_;         // guarded by mutex_
  std::vector<Result> results_;  // guarded by mutex_
  bool stopping_ = false;        // guarded by mutex_

  // Set before the worker thread starts; read by it alone from then on.
  const HelperLaunch launch_;
  // The owner's thread alone.
  GThread* thread_ = nullptr;
};

ServiceWorker::ServiceWorker(const HelperLaunch& launch)
    : thread_(std::make_unique<Thread>(launch)) {}

ServiceWorker::~ServiceWorker() = default;

int ServiceWorker::results_fd() const {
  return thread_->results_fd();
}

void ServiceWorker::Submit(Job job) {
  thread_->Submit(std::move(job));
}

std::vector<ServiceWorker::Result> ServiceWorker::TakeResults() {
  return thread_->TakeResults();
}

ServiceWorker::Thread::~Thread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  jobs_ready_.notify_one();
  cancel_.Raise();
  if (thread_ != nullptr) {
    g_thread_join(thread_);
  }
}

void ServiceWorker::Thread::Submit(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  if (thread_ == nullptr) {
    thread_ = g_thread_new("spell-check", RunThread, this);
  }
  jobs_ready_.notify_one();
}

std::vector<ServiceWorker::Result> ServiceWorker::Thread::TakeResults() {
  results_ready_.Drain();
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(results_, {});
}

gpointer ServiceWorker::Thread::RunThread(gpointer self) {
  static_cast<Thread*>(self)->Run();
  return nullptr;
}

void ServiceWorker::Thread::Run() {
  // Every pair's helpers share the processors, the watch at rest and the
  // clock that watch is kept on; the group and the clock outlive the pools,
  // which go with `state` below.
  PoolClock clock;
  PoolGroup pools(launch_);
  // Dictionaries load in helpers started as the launch says.
  const DictionaryLoader load = [this, &pools,
                                 &clock](const std::string& base_path) {
    return LoadPair(launch_, base_path, &cancel_, &pools, &clock);
  };
  // Made and freed on this thread, and touched by no other.
  SpellState state;
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const int64_t deadline_ms = state.cache.NextWatchMs();
      const auto ready = [this] { return stopping_ || !jobs_.empty(); };
      if (deadline_ms == INT64_MAX) {
        jobs_ready_.wait(lock, ready);
      } else {
        const int64_t wait_ms =
            std::max<int64_t>(0, deadline_ms - clock.NowMs());
        jobs_ready_.wait_for(lock, std::chrono::milliseconds(wait_ms), ready);
      }
      if (stopping_) {
        break;
      }
      if (jobs_.empty()) {
        lock.unlock();
        state.cache.WatchIdleHelpers();
        continue;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    Result result = RunJob(state, load, job);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) {
        break;  // Cut short, perhaps: nobody is waiting for it.
      }
      results_.push_back(std::move(result));
    }
    // Without a descriptor the channel looks for the results on a timer.
    static_cast<void>(results_ready_.Signal());
  }
  // `state` goes here, with every helper.
}

}  // namespace spell_check
