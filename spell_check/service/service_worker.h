// The thread that does the service's work, so that the GTK main loop never
// waits for a directory scan, a dictionary load or a helper.
//
// The worker owns the service's state (the dictionary cache, the loaded
// dictionaries and their helper processes) from its creation to its end:
// no other thread ever touches it. The channel, on the main thread, hands it
// jobs in the order the calls came and takes their results back in the same
// order; nothing of the embedder (values, calls) crosses to the worker, only
// plain data and the bytes of a text that the call keeps alive until it has
// been answered. How the two threads meet (the queues, their lock, what
// wakes whom) is the worker's own, in service_worker.cc.
#ifndef SPELL_CHECK_SERVICE_SERVICE_WORKER_H_
#define SPELL_CHECK_SERVICE_SERVICE_WORKER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spell_check/text/misspelling.h"

namespace spell_check {

struct HelperLaunch;

// Threads: made, fed and destroyed on one thread, the owner's (the GTK main
// thread in the service); its public members are for that thread alone.
// Submit and TakeResults never wait for the work, only for a lock that the
// worker holds only to move a job or a result. The destructor waits for
// the worker thread to end, which it does at once.
class ServiceWorker {
 public:
  struct Job {
    enum class Kind : uint8_t { kAvailableLanguages, kSpellCheck };
    Kind kind = Kind::kAvailableLanguages;
    std::string tag;
    // Borrowed: all of the text's bytes, NULs too, NUL-terminated at
    // text.size(), and valid until the job's result has been taken.
    std::string_view text;
  };

  // What a job found; only the members its kind names are filled.
  struct Result {
    enum class Kind : uint8_t {
      // The catalogue (`tags`), for kAvailableLanguages.
      kLanguages,
      // A spell check's `records`, for kSpellCheck with a dictionary.
      kMisspellings,
      // kSpellCheck for a tag that no dictionary exists for.
      kNoDictionary,
    };
    Kind kind = Kind::kNoDictionary;
    std::vector<std::string> tags;
    std::vector<Misspelling> records;
  };

  // `launch` says how helpers are started. The thread starts with the
  // first job.
  explicit ServiceWorker(const HelperLaunch& launch);
  // Stops the thread at once, whatever it is doing: the job at work and
  // those queued are dropped, and every helper is ended and reaped.
  ~ServiceWorker();
  ServiceWorker(const ServiceWorker&) = delete;
  ServiceWorker& operator=(const ServiceWorker&) = delete;

  // Readable while results are waiting to be taken.
  // -1 where no descriptor could be had for it.
  int results_fd() const;

  // Queues `job` for the worker, which starts with the first job.
  void Submit(Job job);

  // Returns: the results done since the last call, in the jobs' order.
  std::vector<Result> TakeResults();

 private:
  class Thread;
  std::unique_ptr<Thread> thread_;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_SERVICE_SERVICE_WORKER_H_
