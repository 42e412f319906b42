#include "bench/fabric/decode_floor.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include <openssl/evp.h>
#include <simdjson.h>

namespace corvane::bench {
namespace {

// SHA-256 through a context made once. The algorithm is fetched from a
// library context of the digest's own: every EVP_DigestInit_ex2 takes and
// drops a reference to the fetched algorithm, and an algorithm fetched from
// the shared default context is one object for every thread, whose
// reference count the threads of a process would then write in turns at
// every record.
class Digest {
 public:
  Digest()
      : lib_(OSSL_LIB_CTX_new()), md_(EVP_MD_fetch(lib_, "SHA256", nullptr)), ctx_(EVP_MD_CTX_new()) {
    if (lib_ == nullptr || md_ == nullptr || ctx_ == nullptr) std::abort();
  }
  ~Digest() {
    EVP_MD_CTX_free(ctx_);
    EVP_MD_free(md_);
    OSSL_LIB_CTX_free(lib_);
  }
  uint64_t Sum(std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestInit_ex2(ctx_, md_, nullptr) != 1 || EVP_DigestUpdate(ctx_, data.data(), data.size()) != 1 ||
        EVP_DigestFinal_ex(ctx_, out, &len) != 1) {
      std::abort();
    }
    uint64_t v;
    std::memcpy(&v, out, sizeof v);
    return v;
  }

 private:
  OSSL_LIB_CTX* lib_;
  EVP_MD* md_;
  EVP_MD_CTX* ctx_;
};

template <typename F>
int64_t ForEachLine(std::string_view input, F line) {
  int64_t n = 0;
  const char* p = input.data();
  const char* end = p + input.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = nl ? nl : end;
    if (stop > p) {
      line(std::string_view(p, static_cast<size_t>(stop - p)));
      ++n;
    }
    p = stop + 1;
  }
  return n;
}

// Every scalar of a value, recursively.
void Touch(simdjson::ondemand::value v, uint64_t& sink) {
  switch (v.type()) {
    case simdjson::ondemand::json_type::object:
      for (auto field : v.get_object()) {
        sink += field.unescaped_key().value().size();
        Touch(field.value(), sink);
      }
      break;
    case simdjson::ondemand::json_type::array:
      for (auto element : v.get_array()) Touch(element.value(), sink);
      break;
    case simdjson::ondemand::json_type::string:
      sink += v.get_string().value().size();
      break;
    case simdjson::ondemand::json_type::number:
      sink += static_cast<uint64_t>(v.get_double().value());
      break;
    case simdjson::ondemand::json_type::boolean:
      sink += v.get_bool().value();
      break;
    case simdjson::ondemand::json_type::null:
      break;
  }
}

}  // namespace

struct FloorReader::Impl {
  explicit Impl(FloorShape shape) : shape(shape) {}

  int64_t JSONLines(std::string_view input, uint64_t& sink) {
    return ForEachLine(input, [&](std::string_view line) {
      // simdjson reads a little past the end of its input: each line is
      // copied into one buffer with room to spare.
      if (buffer.size() < line.size() + simdjson::SIMDJSON_PADDING) {
        buffer.resize(2 * line.size() + simdjson::SIMDJSON_PADDING);
      }
      std::memcpy(buffer.data(), line.data(), line.size());
      auto doc = parser.iterate(buffer.data(), line.size(), buffer.size());
      std::string_view id;
      for (auto field : doc.get_object()) {
        const std::string_view key = field.unescaped_key().value();
        sink += key.size();
        if (key == "id") {
          id = field.value().get_string().value();
          sink += id.size();
        } else {
          Touch(field.value(), sink);
        }
      }
      sink += digest.Sum(id);
    });
  }

  int64_t IDLines(std::string_view input, uint64_t& sink) {
    return ForEachLine(input, [&](std::string_view line) { sink += digest.Sum(line); });
  }

  FloorShape shape;
  simdjson::ondemand::parser parser;
  Digest digest;
  std::string buffer;
};

FloorReader::FloorReader(FloorShape shape) : impl_(std::make_unique<Impl>(shape)) {}
FloorReader::~FloorReader() = default;

int64_t FloorReader::Read(std::string_view input, uint64_t& sink) {
  return impl_->shape == FloorShape::kJSONLines ? impl_->JSONLines(input, sink) : impl_->IDLines(input, sink);
}

int64_t FloorJSONLines(std::string_view input, uint64_t& sink) {
  return FloorReader(FloorShape::kJSONLines).Read(input, sink);
}

int64_t FloorIDLines(std::string_view input, uint64_t& sink) {
  return FloorReader(FloorShape::kIDLines).Read(input, sink);
}

std::vector<std::string_view> CutPieces(std::string_view input, size_t size) {
  std::vector<std::string_view> pieces;
  while (!input.empty()) {
    size_t cut = input.size() <= size ? std::string_view::npos : input.find('\n', size);
    cut = cut == std::string_view::npos ? input.size() : cut + 1;
    pieces.push_back(input.substr(0, cut));
    input.remove_prefix(cut);
  }
  return pieces;
}

namespace {

int64_t NowNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void Pause() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

// What the workers share: in memory mapped shared, so that forked workers
// see it as threads do. Each counter has a cache line of its own.
struct Board {
  alignas(64) std::atomic<int64_t> next{0};  // the next piece to take
  alignas(64) std::atomic<int> ready{0};
  alignas(64) std::atomic<int> go{0};  // 1: start; -1: give up
  alignas(64) std::atomic<int> done{0};
  std::atomic<int64_t> end_ns{0};
  std::atomic<int64_t> records{0};
  std::atomic<uint64_t> sink{0};
};
static_assert(std::atomic<int64_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void Work(Board& board, FloorShape shape, const std::vector<std::string_view>& pieces, int64_t total) {
  FloorReader reader(shape);
  uint64_t sink = 0;
  int64_t records = 0;
  board.ready.fetch_add(1);
  int go;
  while ((go = board.go.load(std::memory_order_acquire)) == 0) Pause();
  if (go < 0) return;
  while (true) {
    const int64_t i = board.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= total) break;
    records += reader.Read(pieces[static_cast<size_t>(i) % pieces.size()], sink);
  }
  board.records.fetch_add(records);
  board.sink.fetch_add(sink);
  // The last worker to end stops the clock.
  const int64_t end = NowNanos();
  board.done.fetch_add(1);
  int64_t prev = board.end_ns.load();
  while (end > prev && !board.end_ns.compare_exchange_weak(prev, end)) {
  }
}

}  // namespace

SpreadRun RunSpread(FloorShape shape, const std::vector<std::string_view>& pieces, int workers, int passes,
                    SpreadMode mode) {
  SpreadRun run;
  void* mem = mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    run.error = std::string("mmap: ") + std::strerror(errno);
    return run;
  }
  Board* board = new (mem) Board;
  const int64_t total = static_cast<int64_t>(pieces.size()) * passes;

  std::vector<std::jthread> threads;
  std::vector<pid_t> children;
  for (int w = 0; w < workers; ++w) {
    if (mode == SpreadMode::kThreads) {
      threads.emplace_back([&] { Work(*board, shape, pieces, total); });
      continue;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      Work(*board, shape, pieces, total);
      _exit(0);
    }
    if (pid < 0) {
      run.error = std::string("fork: ") + std::strerror(errno);
      break;
    }
    children.push_back(pid);
  }
  const int started = mode == SpreadMode::kThreads ? static_cast<int>(threads.size())
                                                   : static_cast<int>(children.size());
  // A worker that died before it was ready never will be.
  while (run.error.empty() && board->ready.load() < started) {
    for (const pid_t pid : children) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) run.error = "a worker process ended before the start";
    }
    Pause();
  }
  const int64_t start = NowNanos();
  board->go.store(run.error.empty() ? 1 : -1, std::memory_order_release);
  threads.clear();  // joins
  for (const pid_t pid : children) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      if (run.error.empty()) run.error = "a worker process failed";
    }
  }
  if (run.error.empty() && board->done.load() != workers) run.error = "not every worker ended";
  run.seconds = static_cast<double>(board->end_ns.load() - start) / 1e9;
  run.records = board->records.load();
  board->~Board();
  munmap(mem, sizeof(Board));
  return run;
}

}  // namespace corvane::bench
