#include "lib/arrow/extension.h"

#include <map>
#include <mutex>

#include "lib/base/no_destructor.h"

namespace corvane::lib::arrow {
namespace {

struct Registry {
  Registry() {
    ExtensionTypePtr uuid = std::make_shared<const UUIDType>();
    types.emplace(uuid->ExtensionName(), uuid);
  }

  std::mutex mu;
  std::map<std::string, ExtensionTypePtr, std::less<>> types;
};

// Made on first use, with the UUID type registered.
Registry& Extensions() {
  static base::NoDestructor<Registry> registry;
  return *registry;
}

}  // namespace

bool ExtensionType::Equals(const DataType& other) const {
  const auto* ext = dynamic_cast<const ExtensionType*>(&other);
  return ext && ExtensionEquals(*ext);
}

errors::Error RegisterExtensionType(ExtensionTypePtr type) {
  Registry& r = Extensions();
  std::lock_guard lock(r.mu);
  const std::string name = type->ExtensionName();
  if (r.types.contains(name)) return errors::New("extension type {:?} is already registered", name);
  r.types.emplace(name, std::move(type));
  return errors::Error();
}

errors::Error UnregisterExtensionType(std::string_view name) {
  Registry& r = Extensions();
  std::lock_guard lock(r.mu);
  auto it = r.types.find(name);
  if (it == r.types.end()) return errors::New("extension type {:?} is not registered", name);
  r.types.erase(it);
  return errors::Error();
}

ExtensionTypePtr GetExtensionType(std::string_view name) {
  Registry& r = Extensions();
  std::lock_guard lock(r.mu);
  auto it = r.types.find(name);
  return it == r.types.end() ? nullptr : it->second;
}

errors::Result<ExtensionTypePtr> UUIDType::Deserialize(DataTypePtr storage, std::string_view serialized) const {
  if (serialized != "uuid-serialized") {
    return errors::Fail(errors::New("type identifier did not match: '{}'", serialized));
  }
  if (!storage || !storage->Equals(*fixed_size_binary(16))) {
    return errors::Fail(
        errors::New("invalid storage type for UuidType: {}", storage ? storage->ToString() : std::string("<none>")));
  }
  return std::make_shared<const UUIDType>();
}

std::shared_ptr<const ExtensionArray> UUIDType::MakeArray(ExtensionTypePtr self, ArrayPtr storage) const {
  auto values = std::dynamic_pointer_cast<const FixedSizeBinaryArray>(storage);
  if (!values) return nullptr;
  return std::make_shared<const UUIDArray>(std::move(self), std::move(values));
}

std::string UUIDArray::ValueString(int64_t i) const {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string_view bytes = values_->byte_width() == 16 ? Value(i) : std::string_view();
  std::string out;
  out.reserve(36);
  for (size_t k = 0; k < 16; ++k) {
    if (k == 4 || k == 6 || k == 8 || k == 10) out += '-';
    const auto b = k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0;
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace corvane::lib::arrow
