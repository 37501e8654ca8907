#include "output/libav_log.h"

#include <cstdarg>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace OrvPlay {
namespace {

// Orders the callbacks among themselves and against the LibavLog's coming
// and going.
std::mutex lock;
LibavLog* current = nullptr;  // guarded by lock

void Callback(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  // A message may come in pieces; the prefix (the component's name) starts
  // each new one. Per thread, as libav keeps it.
  thread_local int printPrefix = 1;
  const bool newMessage = printPrefix != 0;
  char line[1024];
  va_list copy;
  va_copy(copy, args);
  av_log_format_line2(context, level, format, copy, line, sizeof(line),
                      &printPrefix);
  va_end(copy);
  std::lock_guard<std::mutex> hold(lock);
  if (current != nullptr) current->Take(line, newMessage);
}

}  // namespace

LibavLog::LibavLog(bool show, std::ostream& out)
    : show_(show), out_(out), bar_(nullptr), errors_(0) {
  std::lock_guard<std::mutex> hold(lock);
  current = this;
  av_log_set_callback(Callback);
}

LibavLog::~LibavLog() {
  std::lock_guard<std::mutex> hold(lock);
  current = nullptr;
  av_log_set_callback(av_log_default_callback);
}

void LibavLog::PrintThrough(ProgressBar* bar) {
  std::lock_guard<std::mutex> hold(lock);
  bar_ = bar;
}

std::int64_t LibavLog::Errors() const {
  // relaxed: a count read after libav has stopped, or for display.
  return errors_.load(std::memory_order_relaxed);
}

void LibavLog::Take(const char* line, bool newMessage) {
  // relaxed: see Errors.
  if (newMessage) errors_.fetch_add(1, std::memory_order_relaxed);
  if (!show_) return;
  if (bar_ != nullptr && bar_->Enabled()) {
    bar_->Print(line);
  } else {
    out_ << line << std::flush;
  }
}

}  // namespace OrvPlay
