// Clang's thread-safety annotations, so that the compiler checks the locking
// that comments would otherwise only describe (-Wthread-safety). Other
// compilers see nothing.
//
//   CAPABILITY(name)     a class whose objects are locks
//   SCOPED_CAPABILITY    a class that holds a lock for its own lifetime
//   GUARDED_BY(lock)     a field read or written only with `lock` held
//   REQUIRES(lock)       a function called only with `lock` held
//   EXCLUDES(lock)       a function that takes `lock` itself
//   ACQUIRE / RELEASE    a function that takes / gives back a lock
//   RETURN_CAPABILITY(lock)  a function that returns `lock`

#ifndef ORV_SRC_BASE_THREAD_ANNOTATIONS_H_
#define ORV_SRC_BASE_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define ORV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ORV_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) ORV_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY ORV_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(lock) ORV_THREAD_ANNOTATION(guarded_by(lock))
#define REQUIRES(...) ORV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ORV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ORV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) ORV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) ORV_THREAD_ANNOTATION(lock_returned(x))

#endif  // ORV_SRC_BASE_THREAD_ANNOTATIONS_H_
