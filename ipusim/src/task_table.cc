/*
 * Links a caller's handle area to a task through a numeric id. Add stores the task and writes the
 * mark and id, and Find and Remove both read them back through IdOf.
 */
#include "task_table.h"

#include <utility>

namespace IpuSim {
namespace {

constexpr std::uint32_t HandleMark = IpuFourcc('i', 'p', 'u', 's');
constexpr int MarkWord = 0;
constexpr int IdWord = 1;

}  // namespace

TaskTable::TaskTable() : nextId_(1) {}

void TaskTable::Add(std::shared_ptr<const Task> task, IpuTaskHandle* handle) {
  const std::uint32_t id = nextId_++;
  // After 2^32 - 1 the counter skips 0, which IdOf returns for a null or unmarked handle.
  if (nextId_ == 0) nextId_ = 1;
  tasks_[id] = std::move(task);
  *handle = IpuTaskHandle{};
  handle->words[MarkWord] = HandleMark;
  handle->words[IdWord] = id;
}

std::uint32_t TaskTable::IdOf(const IpuTaskHandle* handle) const {
  if (handle == nullptr || handle->words[MarkWord] != HandleMark) return 0;
  return handle->words[IdWord];
}

std::shared_ptr<const Task> TaskTable::Find(const IpuTaskHandle* handle) const {
  const auto found = tasks_.find(IdOf(handle));
  return found == tasks_.end() ? nullptr : found->second;
}

bool TaskTable::Remove(const IpuTaskHandle* handle) {
  return tasks_.erase(IdOf(handle)) != 0;
}

}  // namespace IpuSim
