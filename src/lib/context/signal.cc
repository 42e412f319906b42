#include "lib/context/signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace corvane::lib::context {
namespace {

// The write end of the self-pipe of the active watcher, or -1.
std::atomic<int> g_signal_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void ForwardSignal(int signo) {
  int saved = errno;
  int fd = g_signal_fd.load();
  if (fd >= 0) {
    unsigned char byte = static_cast<unsigned char>(signo);
    ssize_t ignored = write(fd, &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

errors::Error SysError(const char* what) {
  return errors::New("{}: {}", what, errors::SystemText(errno));
}

class Watcher {
 public:
  Watcher(CancelFunc cancel, std::vector<int> signals)
      : cancel_(std::move(cancel)), signals_(std::move(signals)) {}

  ~Watcher() { Stop(); }

  errors::Error Start() {
    if (pipe2(signal_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return SysError("signal pipe");
    if (pipe2(stop_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return SysError("signal pipe");
    int expected = -1;
    if (!g_signal_fd.compare_exchange_strong(expected, signal_pipe_[1])) {
      return errors::New("a signal watcher is already active");
    }
    owns_handler_ = true;
    previous_.resize(signals_.size());
    for (size_t i = 0; i < signals_.size(); ++i) {
      struct sigaction action {};
      action.sa_handler = ForwardSignal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      if (sigaction(signals_[i], &action, &previous_[i]) != 0) {
        errors::Error err = SysError("sigaction");
        installed_ = i;
        return err;
      }
    }
    installed_ = signals_.size();
    thread_ = std::jthread([this] { Run(); });
    return errors::Error();
  }

  void Stop() {
    std::lock_guard lock(stop_mu_);
    if (stopped_) return;
    stopped_ = true;
    if (thread_.joinable()) {
      unsigned char byte = 0;
      ssize_t ignored = write(stop_pipe_[1], &byte, 1);
      (void)ignored;
      thread_.join();
    }
    for (size_t i = 0; i < installed_; ++i) sigaction(signals_[i], &previous_[i], nullptr);
    if (owns_handler_) g_signal_fd.store(-1);
    for (int fd : {signal_pipe_[0], signal_pipe_[1], stop_pipe_[0], stop_pipe_[1]}) {
      if (fd >= 0) close(fd);
    }
    cancel_();
  }

 private:
  void Run() {
    pollfd fds[2] = {{signal_pipe_[0], POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    while (true) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents != 0) {
        unsigned char buf[64];
        while (read(signal_pipe_[0], buf, sizeof buf) > 0) {
        }
        cancel_();
      }
    }
  }

  CancelFunc cancel_;
  std::vector<int> signals_;
  std::vector<struct sigaction> previous_;
  size_t installed_ = 0;
  bool owns_handler_ = false;
  int signal_pipe_[2] = {-1, -1};
  int stop_pipe_[2] = {-1, -1};
  std::mutex stop_mu_;
  bool stopped_ = false;
  std::jthread thread_;
};

}  // namespace

errors::Result<std::pair<Context, CancelFunc>> NotifyContext(const Context& parent,
                                                             std::vector<int> signals) {
  auto [ctx, cancel] = WithCancel(parent);
  auto watcher = std::make_shared<Watcher>(cancel, std::move(signals));
  if (errors::Error err = watcher->Start()) {
    watcher->Stop();
    return errors::Fail(err);
  }
  CancelFunc stop = [watcher] { watcher->Stop(); };
  return std::make_pair(ctx, stop);
}

}  // namespace corvane::lib::context
