/*
 * A worker thread stamps the file with the next whole second on each pass, counting from 1, until
 * the destructor stops it.
 */
#include "support/changing_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>

namespace kestova_test {

KeepsChanging::KeepsChanging(const std::string& path)
    : worker_([this, path] {
          for (long tick = 1; !stop_; ++tick) {
              const struct timespec times[2] = {{tick, 0}, {tick, 0}};
              ::utimensat(AT_FDCWD, path.c_str(), times, 0);
              std::this_thread::sleep_for(std::chrono::microseconds(100));
          }
      })
{
}

KeepsChanging::~KeepsChanging()
{
    // The flag goes up before the join, which would otherwise wait on an endless loop.
    stop_ = true;
    worker_.join();
}

}  // namespace kestova_test
