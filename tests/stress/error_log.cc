/*
 * Tallies failed checks by kind under one mutex and hands out copies, so callers read results
 * without holding the lock.
 */
#include "error_log.h"

void ErrorLog::Report(const std::string& kind, int context,
                      const std::string& detail) {
  std::lock_guard<std::mutex> hold(mutex_);
  ++counts_[kind];
  // The count above rises even when the text is not kept: report 21 is counted but adds no
  // message.
  if (messages_.size() < KeptMessages) {
    messages_.push_back("context " + std::to_string(context) + ": " + kind +
                        ": " + detail);
  }
}

std::uint64_t ErrorLog::Total() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::uint64_t total = 0;
  for (const auto& entry : counts_) total += entry.second;
  return total;
}

std::uint64_t ErrorLog::Count(const std::string& kind) const {
  std::lock_guard<std::mutex> hold(mutex_);
  // Unlike operator[], find adds no zero entry for an unknown kind.
  const auto found = counts_.find(kind);
  return found == counts_.end() ? 0 : found->second;
}

std::map<std::string, std::uint64_t> ErrorLog::Counts() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return counts_;
}

std::vector<std::string> ErrorLog::FirstMessages() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return messages_;
}
