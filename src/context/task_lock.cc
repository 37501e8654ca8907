#include "context/task_lock.h"

RecursiveMutex TaskLock;
