// Packs the files of a non-solid archive on several threads. A non-solid file's
// packed bytes depend on that file alone, so which worker packs it never shows
// in the archive; each worker keeps coders of its own.
#pragma once
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "file_packer.h"

class PackPool {
 public:
  PackPool(const PackerOptions& options, unsigned workers);
  ~PackPool();
  PackPool(const PackPool&) = delete;
  PackPool& operator=(const PackPool&) = delete;

  // The packed bytes of data as FilePacker::packFile gives them for a file that
  // starts its own stream; a failure comes out of the future.
  std::shared_future<std::vector<uint8_t>> pack(std::shared_ptr<const std::vector<uint8_t>> data);

 private:
  void work();

  PackerOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<std::vector<uint8_t>(FilePacker&)>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
