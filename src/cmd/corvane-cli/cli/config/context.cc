#include "cmd/corvane-cli/cli/config/context.h"

namespace corvane::cli::config {
namespace {

using lib::cli::config::FindMember;
using lib::errors::Fail;
using lib::errors::New;
using lib::errors::Result;

Result<std::string> StringMember(const nlohmann::json& object, std::string_view name) {
  const nlohmann::json* v = FindMember(object, name);
  if (v == nullptr || v->is_null()) return std::string();
  if (!v->is_string()) {
    return Fail(New("json: cannot unmarshal {} into field \"{}\" of type string", v->type_name(), name));
  }
  return v->get<std::string>();
}

// The member as an object, or nullptr when absent or null. Not a copy: the
// member may hold anything, nested as deep as the reader allows.
Result<const nlohmann::json*> ObjectMember(const nlohmann::json& object, std::string_view name) {
  const nlohmann::json* v = FindMember(object, name);
  if (v == nullptr || v->is_null()) return nullptr;
  if (!v->is_object()) {
    return Fail(New("json: cannot unmarshal {} into field \"{}\" of type object", v->type_name(), name));
  }
  return v;
}

}  // namespace

Result<ConfigContext> ConfigContext::FromJson(const nlohmann::json& value) {
  if (!value.is_object()) return Fail(New("json: cannot unmarshal {} into a context", value.type_name()));
  ConfigContext record;
  auto url = StringMember(value, "url");
  if (!url) return Fail(url.error());
  record.url = *url;

  auto session = ObjectMember(value, "session");
  if (!session) return Fail(session.error());
  if (*session != nullptr) {
    auto s = std::make_shared<ConfigSession>();
    for (auto [name, field] : {std::pair{"accessToken", &s->access_token},
                               std::pair{"refreshToken", &s->refresh_token},
                               std::pair{"tokenEndpoint", &s->token_endpoint},
                               std::pair{"clientID", &s->client_id}}) {
      auto v = StringMember(**session, name);
      if (!v) return Fail(v.error());
      *field = *v;
    }
    auto expires = StringMember(**session, "expiresAt");
    if (!expires) return Fail(expires.error());
    if (!expires->empty()) {
      auto t = lib::timex::ParseRFC3339(*expires);
      if (!t) return Fail(t.error());
      s->expires_at = *t;
    }
    record.session = std::move(s);
  }

  auto service = ObjectMember(value, "service");
  if (!service) return Fail(service.error());
  if (*service != nullptr) {
    auto c = std::make_shared<ConfigServiceCredentials>();
    for (auto [name, field] : {std::pair{"email", &c->self_signed.email},
                               std::pair{"keyID", &c->self_signed.key_id},
                               std::pair{"privateKeyDer", &c->self_signed.private_key_der},
                               std::pair{"token", &c->static_token.token}}) {
      auto v = StringMember(**service, name);
      if (!v) return Fail(v.error());
      *field = *v;
    }
    record.service = std::move(c);
  }
  return record;
}

void ConfigContext::ToJson(lib::jsonw::Writer& w) const {
  w.BeginObject();
  w.Key("url");
  w.String(url);
  if (session) {
    std::lock_guard lock(session->mu);
    w.Key("session");
    w.BeginObject();
    w.Key("accessToken");
    w.String(session->access_token);
    w.Key("refreshToken");
    w.String(session->refresh_token);
    w.Key("expiresAt");
    w.String(lib::timex::FormatRFC3339Nano(session->expires_at));
    w.Key("tokenEndpoint");
    w.String(session->token_endpoint);
    w.Key("clientID");
    w.String(session->client_id);
    w.EndObject();
  }
  if (service) {
    w.Key("service");
    w.BeginObject();
    w.Key("email");
    w.String(service->self_signed.email);
    w.Key("keyID");
    w.String(service->self_signed.key_id);
    w.Key("privateKeyDer");
    w.String(service->self_signed.private_key_der);
    w.Key("token");
    w.String(service->static_token.token);
    w.EndObject();
  }
  w.EndObject();
}

std::string ContextStatus(const ConfigContext& record, const lib::timex::Time& now) {
  if (record.service) return "active";
  if (record.session) {
    std::lock_guard lock(record.session->mu);
    return record.session->expires_at > now ? "active" : "expired";
  }
  return "";
}

}  // namespace corvane::cli::config
