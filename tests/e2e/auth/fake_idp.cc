#include "tests/e2e/auth/fake_idp.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "lib/oauth2/oauth2.h"

namespace corvane::tests::e2e {
namespace {

using Params = FakeIdP::Params;

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

Params DecodeForm(const std::string& text) {
  Params out;
  std::stringstream ss(text);
  std::string pair;
  while (std::getline(ss, pair, '&')) {
    size_t eq = pair.find('=');
    out.emplace(PercentDecode(pair.substr(0, eq)), eq == std::string::npos ? "" : PercentDecode(pair.substr(eq + 1)));
  }
  return out;
}

}  // namespace

struct FakeIdP::Impl {
  Impl(const std::filesystem::path& cert, const std::filesystem::path& key) : tls(cert.c_str(), key.c_str()) {}

  void Authorize(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    Params params;
    for (const auto& [k, v] : req.params) params.emplace(k, v);
    authorizations.push_back(params);
    code = "code-" + std::to_string(authorizations.size());
    challenge = params["code_challenge"];
    redirect = params["redirect_uri"];
    std::string state = forged_state.empty() ? params["state"] : forged_state;
    res.set_redirect(redirect + "?code=" + code + "&state=" + state, 302);
  }

  void Token(const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mu);
    Params form = DecodeForm(req.body);
    token_requests.push_back(form);
    switch (token_fault) {
      case fakenode::HttpFault::kNone:
        break;
      case fakenode::HttpFault::kEndless:
        res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
          static const std::string chunk(64 * 1024, ' ');
          return sink.write(chunk.data(), chunk.size());
        });
        return;
      case fakenode::HttpFault::kHang:
        stopped.wait(lock, [this] { return stopping; });
        res.status = 503;
        return;
      case fakenode::HttpFault::kTrickle:
        res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(mu);
          if (stopped.wait_for(lock, std::chrono::seconds(1), [this] { return stopping; })) return false;
          lock.unlock();
          return sink.write(" ", 1);
        });
        return;
    }
    bool good = false;
    if (form["grant_type"] == "authorization_code") {
      good = form["code"] == code && !code.empty() && form["redirect_uri"] == redirect &&
             lib::oauth2::S256Challenge(form["code_verifier"]) == challenge && form["client_id"] == "cli-client";
    } else if (form["grant_type"] == "refresh_token") {
      good = !refresh_token.empty() && form["refresh_token"] == refresh_token;
    }
    if (!good) {
      res.status = 400;
      res.set_content(R"({"error":"invalid_grant"})", "application/json");
      return;
    }
    std::string prefix = form["grant_type"] == "refresh_token" ? "refreshed" : "user";
    std::string issued = prefix + "-rt";
    if (rotate) {
      issued = "rt-" + std::to_string(++grants);
      refresh_token = issued;
    }
    nlohmann::json answer = {{"access_token", access_token.empty() ? prefix + "-at" : access_token},
                             {"token_type", "Bearer"},
                             {"refresh_token", issued},
                             {"expires_in", 3600}};
    res.set_content(answer.dump(), "application/json");
  }

  httplib::SSLServer tls;
  httplib::Server plain;
  int https_port = 0;
  int http_port = 0;
  std::mutex mu;
  std::condition_variable stopped;
  bool stopping = false;
  fakenode::HttpFault token_fault = fakenode::HttpFault::kNone;
  std::string forged_state;
  std::string refresh_token;
  bool rotate = false;
  int grants = 0;
  std::string access_token;
  std::string code;
  std::string challenge;
  std::string redirect;
  std::vector<Params> authorizations;
  std::vector<Params> token_requests;
  std::vector<std::jthread> threads;
};

FakeIdP::FakeIdP(const std::filesystem::path& cert, const std::filesystem::path& key)
    : impl_(std::make_unique<Impl>(cert, key)) {
  Impl* in = impl_.get();
  for (httplib::Server* server : {static_cast<httplib::Server*>(&in->tls), &in->plain}) {
    server->Get("/authorize", [in](const httplib::Request& req, httplib::Response& res) { in->Authorize(req, res); });
    server->Post("/oauth/token", [in](const httplib::Request& req, httplib::Response& res) { in->Token(req, res); });
  }
  in->https_port = in->tls.bind_to_any_port("127.0.0.1");
  in->http_port = in->plain.bind_to_any_port("127.0.0.1");
  in->threads.emplace_back([in] { in->tls.listen_after_bind(); });
  in->threads.emplace_back([in] { in->plain.listen_after_bind(); });
  while (!in->tls.is_running() || !in->plain.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeIdP::~FakeIdP() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stopped.notify_all();
  impl_->tls.stop();
  impl_->plain.stop();
}

std::string FakeIdP::domain() const { return "127.0.0.1:" + std::to_string(impl_->https_port); }

std::string FakeIdP::http_token_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->http_port) + "/oauth/token";
}

void FakeIdP::ForgeState(std::string state) {
  std::lock_guard lock(impl_->mu);
  impl_->forged_state = std::move(state);
}

void FakeIdP::IssueRefreshToken(std::string token) {
  std::lock_guard lock(impl_->mu);
  impl_->refresh_token = std::move(token);
}

void FakeIdP::RotateRefreshTokens() {
  std::lock_guard lock(impl_->mu);
  impl_->rotate = true;
}

void FakeIdP::AnswerAccessToken(std::string token) {
  std::lock_guard lock(impl_->mu);
  impl_->access_token = std::move(token);
}

void FakeIdP::SetTokenFault(fakenode::HttpFault fault) {
  std::lock_guard lock(impl_->mu);
  impl_->token_fault = fault;
}

std::vector<Params> FakeIdP::authorizations() {
  std::lock_guard lock(impl_->mu);
  return impl_->authorizations;
}

std::vector<Params> FakeIdP::token_requests() {
  std::lock_guard lock(impl_->mu);
  return impl_->token_requests;
}

}  // namespace corvane::tests::e2e
