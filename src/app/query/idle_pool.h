#pragma once
// Objects that are costly to make (a configured segmenter, a read connection) and used by one
// thread at a time: a caller leases an idle one, or a new one when none is idle, and the lease
// gives it back when it ends, so there are as many as calls ever ran at once.
//
// Ownership: the pool owns the idle objects; a lease owns its object until it ends, and must end
// before the pool does. Threads: Lease and the end of a lease may run on several threads at once.

#include <memory>
#include <utility>
#include <vector>

#include <absl/base/thread_annotations.h>
#include <absl/synchronization/mutex.h>

namespace trovano::host {

template <typename T>
class IdlePool {
 public:
  // Gives the object back to its pool when a lease ends.
  struct GiveBack {
    IdlePool* pool;
    void operator()(T* object) const { pool->Keep(std::unique_ptr<T>(object)); }
  };
  using Lease = std::unique_ptr<T, GiveBack>;

  // An idle object, or the one `make` gives (a std::unique_ptr<T>) when none is idle.
  template <typename Make>
  Lease Take(Make&& make) ABSL_LOCKS_EXCLUDED(mu_) {
    std::unique_ptr<T> object = TakeIdle();
    if (!object) object = std::forward<Make>(make)();
    return Lease(object.release(), GiveBack{this});
  }

 private:
  std::unique_ptr<T> TakeIdle() ABSL_LOCKS_EXCLUDED(mu_) {
    absl::MutexLock lock(&mu_);
    if (idle_.empty()) return nullptr;
    std::unique_ptr<T> object = std::move(idle_.back());
    idle_.pop_back();
    return object;
  }
  void Keep(std::unique_ptr<T> object) ABSL_LOCKS_EXCLUDED(mu_) {
    absl::MutexLock lock(&mu_);
    idle_.push_back(std::move(object));
  }

  absl::Mutex mu_;
  std::vector<std::unique_ptr<T>> idle_ ABSL_GUARDED_BY(mu_);
};

}  // namespace trovano::host
