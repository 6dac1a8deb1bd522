/*
 * Runs packing jobs on worker threads. pack wraps the shared buffer in a packaged_task, queues it
 * under the mutex and wakes one worker. The worker runs the task with the FilePacker it keeps for
 * itself. The destructor sets stopping_ and joins every thread; tasks still queued are destroyed
 * unrun, so their futures report a broken promise.
 */
#include "pack_pool.h"

PackPool::PackPool(const PackerOptions& options, unsigned workers) : options_(options) {
  for (unsigned i = 0; i < workers; i++) threads_.emplace_back([this] { work(); });
}

PackPool::~PackPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::shared_future<std::vector<uint8_t>> PackPool::pack(std::shared_ptr<const std::vector<uint8_t>> data) {
  std::packaged_task<std::vector<uint8_t>(FilePacker&)> job(
      [data](FilePacker& packer) { return packer.packFile(*data, false); });
  std::shared_future<std::vector<uint8_t>> result = job.get_future().share();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return result;
}

// Jobs left when the pool stops are dropped: their results are no longer wanted.
void PackPool::work() {
  std::unique_ptr<FilePacker> packer;
  for (;;) {
    std::packaged_task<std::vector<uint8_t>(FilePacker&)> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Built on a worker's first job, so a worker that never gets one builds no coders.
    if (!packer) packer = std::make_unique<FilePacker>(options_);
    job(*packer);
  }
}
