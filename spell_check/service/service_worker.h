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
#ifndef SPELL_CHECK_SERVICE_WORKER_H_
#define SPELL_CHECK_SERVICE_WORKER_H_

#include <glib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spell_check/helpers/helper_pool.h"
#include "spell_check/text/text_check.h"

namespace spell_check {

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

  struct Result {
    // kAvailableLanguages: the catalogue.
    std::vector<std::string> languages;
    // kSpellCheck: the records, or nothing when no dictionary exists for
    // the tag.
    std::optional<std::vector<Misspelling>> misspellings;
  };

  // `launch` says how helpers are started; its cancel_fd is the worker's
  // own. The thread starts with the first job.
  explicit ServiceWorker(HelperLaunch launch);
  // Stops the thread at once, whatever it is doing: the job at work and
  // those queued are dropped, and every helper is ended and reaped.
  ~ServiceWorker();
  ServiceWorker(const ServiceWorker&) = delete;
  ServiceWorker& operator=(const ServiceWorker&) = delete;

  // Readable while results are waiting to be taken.
  int results_fd() const { return results_fd_; }

  void Submit(Job job);

  // Returns: the results done since the last call, in the jobs' order.
  std::vector<Result> TakeResults();

 private:
  static gpointer RunThread(gpointer self);
  void Run();

  // Written once, when the worker is to stop; never read.
  int cancel_fd_ = -1;
  // Counts results not yet taken.
  int results_fd_ = -1;

  std::mutex mutex_;
  std::condition_variable jobs_ready_;
  std::deque<Job> jobs_;
  std::vector<Result> results_;
  bool stopping_ = false;

  HelperLaunch launch_;
  GThread* thread_ = nullptr;
};

}  // namespace spell_check

#endif  // SPELL_CHECK_SERVICE_WORKER_H_
