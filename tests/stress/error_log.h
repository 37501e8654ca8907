// ErrorLog: the failed checks of a stress run, counted by kind, with the
// first few messages kept for the report.
//
// Thread-safety: safe for concurrent access.

#ifndef ORV_TESTS_STRESS_ERROR_LOG_H_
#define ORV_TESTS_STRESS_ERROR_LOG_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class ErrorLog {
 public:
  // Records one failed check of `kind` ("lost callback", ...), with the
  // context it happened on (-1 for none) and what was seen.
  void Report(const std::string& kind, int context, const std::string& detail);

  std::uint64_t Total() const;
  std::uint64_t Count(const std::string& kind) const;
  std::map<std::string, std::uint64_t> Counts() const;
  std::vector<std::string> FirstMessages() const;

 private:
  static constexpr std::size_t KeptMessages = 20;

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::map<std::string, std::uint64_t> counts_;
  std::vector<std::string> messages_;
};

#endif  // ORV_TESTS_STRESS_ERROR_LOG_H_
