// A group of tasks that stops at the first failure.
#ifndef CORVANE_LIB_TASK_GROUP_H_
#define CORVANE_LIB_TASK_GROUP_H_

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/context/context.h"
#include "lib/errors/errors.h"

namespace corvane::lib::task {

// Runs each task on its own thread. The group's context, a child of the
// given one, is cancelled with the first failure as its cause, and again
// (with no cause) when Wait returns. The destructor waits for the tasks.
class Group {
 public:
  explicit Group(const context::Context& parent = context::Background());
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
  ~Group();

  // The context the tasks should watch.
  const context::Context& context() const { return ctx_; }

  // Starts `fn`; may be called from inside a task.
  void Go(std::function<errors::Error()> fn);

  // Waits for every task, then returns the first failure (or none).
  errors::Error Wait();

 private:
  context::Context ctx_;
  context::CancelCauseFunc cancel_;
  std::mutex mu_;
  std::vector<std::jthread> threads_;
  errors::Error err_;
};

}  // namespace corvane::lib::task

#endif  // CORVANE_LIB_TASK_GROUP_H_
