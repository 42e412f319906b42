#include "lib/resource/resource.h"

namespace corvane::lib::resource {
namespace {

using errors::Error;
using errors::Fail;
using errors::Result;

Result<std::shared_ptr<const RE2>> Compile(const std::string& pattern) {
  auto re = std::make_shared<const RE2>(pattern, RE2::Quiet);
  if (!re->ok()) return Fail(errors::New("error parsing regexp: {}: `{}`", re->error(), pattern));
  return re;
}

Result<std::shared_ptr<const RE2>> CompileAnchored(const std::string& pattern) {
  return Compile("^" + pattern + "$");
}

bool Matches(const RE2& re, std::string_view text) { return RE2::PartialMatch(text, re); }

}  // namespace

std::shared_ptr<const RE2> MustCompile(const std::string& pattern) {
  auto re = Compile(pattern);
  if (!re) errors::Panic(re.error());
  return *re;
}

namespace v1 {

bool RootResourceName::IDMatch(std::string_view id) const { return Matches(*id_matcher_, id); }
bool RootResourceName::Match(std::string_view name) const { return Matches(*name_matcher_, name); }

Result<std::string> RootResourceName::NewName(std::string_view id) const {
  if (!IDMatch(id)) return Fail(errors::New("resource: id doesn't match: /{}/", id_pattern_));
  return type_name_ + "/" + std::string(id);
}

std::string RootResourceName::MustName(std::string_view id) const {
  auto name = NewName(id);
  if (!name) errors::Panic(name.error());
  return *name;
}

std::string RootResourceName::ID(std::string_view name) {
  size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

Result<std::shared_ptr<RootResourceName>> NewResourceName(std::string type_name, std::string id_pattern) {
  std::shared_ptr<RootResourceName> r(new RootResourceName());
  auto id_matcher = CompileAnchored(id_pattern);
  if (!id_matcher) return Fail(errors::Wrap(id_matcher.error(), "resource: NewResourceName: idMatcher compile"));
  r->type_name_ = std::move(type_name);
  r->id_pattern_ = std::move(id_pattern);
  r->name_pattern_ = r->type_name_ + "/" + r->id_pattern_;
  auto name_matcher = CompileAnchored(r->name_pattern_);
  if (!name_matcher) {
    return Fail(errors::Wrap(name_matcher.error(), "resource: NewResourceName: nameMatcher compile"));
  }
  r->id_matcher_ = *id_matcher;
  r->name_matcher_ = *name_matcher;
  return r;
}

std::shared_ptr<RootResourceName> MustResourceName(std::string type_name, std::string id_pattern) {
  auto r = NewResourceName(std::move(type_name), std::move(id_pattern));
  if (!r) errors::Panic(r.error());
  return *r;
}

Result<std::shared_ptr<ChildResourceName>> NewChildResourceName(std::string type_name, std::string id_pattern,
                                                                std::shared_ptr<const ResourceName> parent) {
  if (!parent) return Fail(errors::New("resource: NewChildResourceName: nil parent"));
  std::shared_ptr<ChildResourceName> r(new ChildResourceName());
  auto id_matcher = CompileAnchored(id_pattern);
  if (!id_matcher) return Fail(errors::Wrap(id_matcher.error(), "resource: NewResourceName: idMatcher compile"));
  r->type_name_ = std::move(type_name);
  r->id_pattern_ = std::move(id_pattern);
  r->name_pattern_ = parent->NamePattern() + "/" + r->type_name_ + "/" + r->id_pattern_;
  auto name_matcher = CompileAnchored(r->name_pattern_);
  if (!name_matcher) {
    return Fail(errors::Wrap(name_matcher.error(), "resource: NewResourceName: nameMatcher compile"));
  }
  auto parent_matcher = Compile(parent->NamePattern());
  if (!parent_matcher) {
    return Fail(errors::Wrap(parent_matcher.error(), "resource: NewResourceName: parentMatcher compile"));
  }
  r->id_matcher_ = *id_matcher;
  r->name_matcher_ = *name_matcher;
  r->parent_matcher_ = *parent_matcher;
  r->parent_ = std::move(parent);
  return r;
}

std::shared_ptr<ChildResourceName> MustChildResourceName(std::string type_name, std::string id_pattern,
                                                         std::shared_ptr<const ResourceName> parent) {
  auto r = NewChildResourceName(std::move(type_name), std::move(id_pattern), std::move(parent));
  if (!r) errors::Panic(r.error());
  return *r;
}

}  // namespace v1

namespace v2 {

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) out += '/';
    out += p;
    first = false;
  }
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

Result<std::shared_ptr<const NameTemplate>> NameTemplate::New(std::string collection_id,
                                                              std::string id_pattern) {
  auto id_matcher = CompileAnchored(id_pattern);
  if (!id_matcher) {
    return Fail(errors::Wrap(id_matcher.error(), "resource: NewRootNameTemplate: idMatcher compile"));
  }
  std::shared_ptr<NameTemplate> t(new NameTemplate());
  t->collection_id_ = std::move(collection_id);
  t->id_pattern_ = std::move(id_pattern);
  t->name_pattern_ = Join({t->collection_id_, t->id_pattern_});
  auto name_matcher = CompileAnchored(t->name_pattern_);
  if (!name_matcher) {
    return Fail(errors::Wrap(name_matcher.error(), "resource: NewRootNameTemplate: nameMatcher compile"));
  }
  t->id_matcher_ = *id_matcher;
  t->name_matcher_ = *name_matcher;
  t->self_ = t;
  return t;
}

std::shared_ptr<const NameTemplate> NameTemplate::Must(std::string collection_id, std::string id_pattern) {
  auto t = New(std::move(collection_id), std::move(id_pattern));
  if (!t) errors::Panic(t.error());
  return *t;
}

Result<std::shared_ptr<const NameTemplate>> NameTemplate::ChildNameTemplate(std::string collection_id,
                                                                            std::string id_pattern) const {
  std::shared_ptr<const NameTemplate> parent = self_.lock();
  if (!parent) return Fail(errors::New("resource: NewChildNameTemplate: nil parent"));
  auto id_matcher = CompileAnchored(id_pattern);
  if (!id_matcher) {
    return Fail(errors::Wrap(id_matcher.error(), "resource: NewChildNameTemplate: idMatcher compile"));
  }
  std::shared_ptr<NameTemplate> t(new NameTemplate());
  t->collection_id_ = std::move(collection_id);
  t->id_pattern_ = std::move(id_pattern);
  t->name_pattern_ = Join({parent->name_pattern_, t->collection_id_, t->id_pattern_});
  auto name_matcher = CompileAnchored(t->name_pattern_);
  if (!name_matcher) {
    return Fail(errors::Wrap(name_matcher.error(), "resource: NewChildNameTemplate: nameMatcher compile"));
  }
  auto parent_matcher = Compile(parent->name_pattern_);
  if (!parent_matcher) {
    return Fail(errors::Wrap(parent_matcher.error(), "resource: NewChildNameTemplate: parentMatcher compile"));
  }
  t->id_matcher_ = *id_matcher;
  t->name_matcher_ = *name_matcher;
  t->parent_matcher_ = *parent_matcher;
  t->parent_ = std::move(parent);
  t->self_ = t;
  return t;
}

std::shared_ptr<const NameTemplate> NameTemplate::MustChildNameTemplate(std::string collection_id,
                                                                        std::string id_pattern) const {
  auto t = ChildNameTemplate(std::move(collection_id), std::move(id_pattern));
  if (!t) errors::Panic(t.error());
  return *t;
}

Result<std::string> NameTemplate::ParseID(std::string_view id) const {
  if (!Matches(*id_matcher_, id)) return Fail(errors::New("resource: id doesn't match: /{}/", id_pattern_));
  return std::string(id);
}

Result<std::string> NameTemplate::ParseName(std::string_view name) const {
  if (!Matches(*name_matcher_, name)) {
    return Fail(errors::New("resource: name doesn't match: /{}/", name_pattern_));
  }
  return std::string(name);
}

Result<std::string> NameTemplate::BuildName(std::string_view parent_name, std::string_view id) const {
  auto parsed = ParseID(id);
  if (!parsed) return Fail(errors::Wrap(parsed.error(), "resource: BuildName: id parse"));
  if (parent_) {
    auto parent = parent_->ParseName(parent_name);
    if (!parent) return Fail(errors::Wrap(parent.error(), "resource: BuildName: parent name parse"));
    return Join({parent_name, collection_id_, id});
  }
  if (!parent_name.empty()) errors::Panic(errors::New("parent name must be empty for root template"));
  return Join({collection_id_, id});
}

std::string NameTemplate::MustBuildName(std::string_view parent_name, std::string_view id) const {
  auto name = BuildName(parent_name, id);
  if (!name) errors::Panic(name.error());
  return *name;
}

}  // namespace v2
}  // namespace corvane::lib::resource
