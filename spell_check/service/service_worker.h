// The thread that does the service's work, so that the GTK main loop never
// waits for a directory scan, a dictionary load or a helper.
//
// The worker owns the service's state (the dictionary cache, the loaded
// dictionaries and their helper processes) from its creation to its end:
// no other thread ever touches it. The channel, on the main thread, hands it
// jobs in the order the calls came and takes their results back in the same
// order; nothing of the embedder (values, calls) crosses to the worker, only
// plain data and the bytes of a text that the call keeps alive until it has
// been answered.
//
// The public members are called from one thread, the main one: Submit and
// TakeResults take the lock only to move jobs and results and never wait
// for the work; the destructor waits for the worker thread, which ends at
// once.
//
// Guarded by mutex_: jobs_, results_ and stopping_, shared by both threads.
#ifndef SPELL_CHECK_SERVICE_SERVICE_WORKER_H_
#define SPELL_CHECK_SERVICE_SERVICE_WORKER_H_

#include <glib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "spell_check/helpers/cancellation.h"
#include "spell_check/helpers/event_counter.h"
#include "spell_check/helpers/helper_launch.h"
#include "spell_check/text/text_check.h"

namespace spell_check {

// Threads: made, fed and destroyed on one thread, the owner's (the GTK main
// thread in the service); its public members are for that thread alone.
// Submit and TakeResults never wait for the work, only for the lock, which
// the worker holds only to move a job or a result. The destructor waits for
// the worker thread to end.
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

  // The catalogue, for kAvailableLanguages.
  struct Languages {
    std::vector<std::string> tags;
  };
  // A spell check's records, for kSpellCheck with a dictionary.
  struct Misspellings {
    std::vector<Misspelling> records;
  };
  // kSpellCheck for a tag that no dictionary exists for.
  struct NoDictionary {};
  using Result = std::variant<Languages, Misspellings, NoDictionary>;

  // `launch` says how helpers are started. The thread starts with the
  // first job.
  explicit ServiceWorker(HelperLaunch launch);
  // Stops the thread at once, whatever it is doing: the job at work and
  // those queued are dropped, and every helper is ended and reaped.
  ~ServiceWorker();
  ServiceWorker(const ServiceWorker&) = delete;
  ServiceWorker& operator=(const ServiceWorker&) = delete;

  // Readable while results are waiting to be taken.
  // -1 where no descriptor could be had for it.
  int results_fd() const { return results_ready_.fd(); }

  // Queues `job` for the worker, which starts with the first job.
  void Submit(Job job);

  // Returns: the results done since the last call, in the jobs' order.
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
  HelperLaunch launch_;
  // The owner's thread alone.
  GThread* thread_ = nullptr;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_SERVICE_SERVICE_WORKER_H_
