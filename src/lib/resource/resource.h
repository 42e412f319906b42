// Resource names: slash-separated paths of collection ids and ids, such as
// "nodes/acme-1/roles/viewer". A kind of resource is described by the pattern
// its ids must match; the pattern of its full names is derived from it.
// Every matcher is anchored: it must match the whole text.
#ifndef CORVANE_LIB_RESOURCE_RESOURCE_H_
#define CORVANE_LIB_RESOURCE_RESOURCE_H_

#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "lib/errors/errors.h"

namespace corvane::lib::resource {

// Compiles `pattern` as written; a failure ends the program (fixed tables).
std::shared_ptr<const RE2> MustCompile(const std::string& pattern);

namespace v1 {

// A kind of resource, with its id and name patterns.
class ResourceName {
 public:
  virtual ~ResourceName() = default;
  virtual bool IDMatch(std::string_view id) const = 0;
  virtual const std::string& IDPattern() const = 0;
  virtual bool Match(std::string_view name) const = 0;
  virtual const std::string& NamePattern() const = 0;
  virtual const std::string& TypeName() const = 0;
};

class RootResourceName : public ResourceName {
 public:
  bool IDMatch(std::string_view id) const override;
  const std::string& IDPattern() const override { return id_pattern_; }
  bool Match(std::string_view name) const override;
  const std::string& NamePattern() const override { return name_pattern_; }
  const std::string& TypeName() const override { return type_name_; }

  // "type/id" when the id matches; otherwise "resource: id doesn't match: /<pattern>/".
  errors::Result<std::string> NewName(std::string_view id) const;
  std::string MustName(std::string_view id) const;
  // The text after the last "/" (the whole name when there is none); not validated.
  static std::string ID(std::string_view name);

 protected:
  friend errors::Result<std::shared_ptr<RootResourceName>> NewResourceName(std::string, std::string);
  friend class ChildResourceName;
  RootResourceName() = default;

  std::string type_name_;
  std::string id_pattern_;
  std::string name_pattern_;
  std::shared_ptr<const RE2> id_matcher_;
  std::shared_ptr<const RE2> name_matcher_;
};

class ChildResourceName : public RootResourceName {
 public:
  const std::shared_ptr<const ResourceName>& parent() const { return parent_; }

 private:
  friend errors::Result<std::shared_ptr<ChildResourceName>> NewChildResourceName(
      std::string, std::string, std::shared_ptr<const ResourceName>);
  ChildResourceName() = default;

  std::shared_ptr<const ResourceName> parent_;
  std::shared_ptr<const RE2> parent_matcher_;
};

errors::Result<std::shared_ptr<RootResourceName>> NewResourceName(std::string type_name,
                                                                  std::string id_pattern);
std::shared_ptr<RootResourceName> MustResourceName(std::string type_name, std::string id_pattern);
errors::Result<std::shared_ptr<ChildResourceName>> NewChildResourceName(
    std::string type_name, std::string id_pattern, std::shared_ptr<const ResourceName> parent);
std::shared_ptr<ChildResourceName> MustChildResourceName(std::string type_name, std::string id_pattern,
                                                         std::shared_ptr<const ResourceName> parent);

}  // namespace v1

namespace v2 {

// A template of names: a collection id and an id pattern, optionally below a
// parent template. Names join the parent's name, the collection id and the id.
class NameTemplate {
 public:
  static errors::Result<std::shared_ptr<const NameTemplate>> New(std::string collection_id,
                                                                  std::string id_pattern);
  static std::shared_ptr<const NameTemplate> Must(std::string collection_id, std::string id_pattern);

  errors::Result<std::shared_ptr<const NameTemplate>> ChildNameTemplate(std::string collection_id,
                                                                         std::string id_pattern) const;
  std::shared_ptr<const NameTemplate> MustChildNameTemplate(std::string collection_id,
                                                            std::string id_pattern) const;

  errors::Result<std::string> ParseID(std::string_view id) const;
  errors::Result<std::string> ParseName(std::string_view name) const;
  // Checks the id (and the parent name against the parent template) and joins them.
  errors::Result<std::string> BuildName(std::string_view parent_name, std::string_view id) const;
  std::string MustBuildName(std::string_view parent_name, std::string_view id) const;

  const std::string& collection_id() const { return collection_id_; }
  const std::string& id_pattern() const { return id_pattern_; }
  const std::string& name_pattern() const { return name_pattern_; }
  const std::shared_ptr<const NameTemplate>& parent() const { return parent_; }

 private:
  NameTemplate() = default;

  std::string collection_id_;
  std::string id_pattern_;
  std::string name_pattern_;
  std::shared_ptr<const RE2> id_matcher_;
  std::shared_ptr<const RE2> name_matcher_;
  std::shared_ptr<const NameTemplate> parent_;
  std::shared_ptr<const RE2> parent_matcher_;
  // Set on templates made by New or ChildNameTemplate, so children can hold their parent.
  std::weak_ptr<const NameTemplate> self_;
};

// Joins parts with "/", dropping one trailing "/" of the result.
std::string Join(std::initializer_list<std::string_view> parts);

}  // namespace v2

}  // namespace corvane::lib::resource

#endif  // CORVANE_LIB_RESOURCE_RESOURCE_H_
