// TaskTable: the tasks that exist, each found through the handle area that
// its set-up filled.
//
// A handle holds a mark and the task's id and is otherwise zero; an id comes
// back only after 2^32 - 1 more set-ups. A handle that was never filled, or
// was filled for a task that has ended, finds no task, so a caller's stale
// or uninitialised handle area cannot reach another task.
//
// Thread-safety: none; the stand-in's lock guards its one table. A task
// itself is immutable, and a conversion holds its own reference, so a task
// ended during a conversion stays intact until that conversion is done.

#ifndef IPUSIM_SRC_TASK_TABLE_H_
#define IPUSIM_SRC_TASK_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "orv_ipu/ipu_lib.h"
#include "plan.h"

namespace IpuSim {

struct Task {
  ConversionPlan plan;
  std::uint64_t sourceBytes;  // the whole I420 frame
  std::uint32_t outputPhys;
  std::uint64_t outputBytes;  // the whole output frame
};

class TaskTable {
 public:
  TaskTable();

  // Adds `task` and fills `handle` so that Find and Remove reach it.
  void Add(std::shared_ptr<const Task> task, IpuTaskHandle* handle);

  // The task behind `handle`, or null.
  std::shared_ptr<const Task> Find(const IpuTaskHandle* handle) const;

  // Ends the task behind `handle`; false when there is none.
  bool Remove(const IpuTaskHandle* handle);

  std::size_t Size() const { return tasks_.size(); }

 private:
  // The id in a handle that carries the mark, else 0, which no task has.
  std::uint32_t IdOf(const IpuTaskHandle* handle) const;

  std::map<std::uint32_t, std::shared_ptr<const Task>> tasks_;
  std::uint32_t nextId_;
};

}  // namespace IpuSim

#endif  // IPUSIM_SRC_TASK_TABLE_H_
