// The service's worker thread.

#include "spell_check/service/service_worker.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

#include "spell_check/dictionaries/dictionary_search.h"
#include "spell_check/service/spell_state.h"

namespace spell_check {
namespace {

ServiceWorker::Result RunJob(SpellState& state,
                             const DictionaryLoader& load,
                             const ServiceWorker::Job& job) {
  if (job.kind == ServiceWorker::Job::Kind::kAvailableLanguages) {
    return ServiceWorker::Languages{ListLanguages()};
  }
  // The dictionary is resolved, and loaded, whatever the text.
  Dictionary* dictionary = GetDict(&state, job.tag, load);
  if (dictionary == nullptr) {
    return ServiceWorker::NoDictionary{};
  }
  return ServiceWorker::Misspellings{
      state.recent_checks.Check(job.tag, *dictionary, job.text)};
}

}  // namespace

ServiceWorker::ServiceWorker(HelperLaunch launch)
    : launch_(std::move(launch)) {}

ServiceWorker::~ServiceWorker() {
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

void ServiceWorker::Submit(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  if (thread_ == nullptr) {
    thread_ = g_thread_new("spell-check", RunThread, this);
  }
  jobs_ready_.notify_one();
}

std::vector<ServiceWorker::Result> ServiceWorker::TakeResults() {
  results_ready_.Drain();
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(results_, {});
}

gpointer ServiceWorker::RunThread(gpointer self) {
  static_cast<ServiceWorker*>(self)->Run();
  return nullptr;
}

void ServiceWorker::Run() {
  // Every pair's helpers share the processors and the watch at rest; the
  // group outlives the pools, which go with `state` below.
  PoolGroup pools(launch_);
  // Dictionaries load in helpers started as the launch says.
  const DictionaryLoader load = [this, &pools](const std::string& base_path) {
    LoadResult result;
    PairFiles files = PairFiles::Open(base_path);
    if (files.failed_for_now()) {
      result.failed_for_now = true;
      return result;
    }
    HelperPool::StartFailure failure = HelperPool::StartFailure::kLasting;
    result.dictionary = Dictionary::Create(
        HelperPool::Start(launch_, std::move(files), &cancel_, &failure,
                          &pools));
    result.failed_for_now = result.dictionary == nullptr &&
                            failure == HelperPool::StartFailure::kPassing;
    return result;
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
            std::max<int64_t>(0, deadline_ms - g_get_monotonic_time() / 1000);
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
    results_ready_.Signal();
  }
  // `state` goes here, with every helper.
}

}  // namespace spell_check
