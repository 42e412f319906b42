// Extension types: a named type over a storage type, recognised through a
// process-wide registry; and the UUID type "uuid" over 16-byte fixed-size
// binary, registered when the registry is first used.
#ifndef CORVANE_LIB_ARROW_EXTENSION_H_
#define CORVANE_LIB_ARROW_EXTENSION_H_

#include <memory>
#include <string>
#include <string_view>

#include "lib/arrow/array.h"
#include "lib/arrow/type.h"
#include "lib/errors/errors.h"

namespace corvane::lib::arrow {

class ExtensionArray;

class ExtensionType : public DataType {
 public:
  explicit ExtensionType(DataTypePtr storage) : DataType(Type::EXTENSION), storage_(std::move(storage)) {}

  const DataTypePtr& storage_type() const { return storage_; }

  virtual std::string ExtensionName() const = 0;
  // The serialised form, kept beside the extension name in metadata.
  virtual std::string Serialize() const = 0;
  // A type of this extension from a storage type and a serialised form.
  virtual errors::Result<std::shared_ptr<const ExtensionType>> Deserialize(DataTypePtr storage,
                                                                          std::string_view serialized) const = 0;
  virtual bool ExtensionEquals(const ExtensionType& other) const = 0;
  // The extension's array kind over a storage array of its storage type.
  virtual std::shared_ptr<const ExtensionArray> MakeArray(std::shared_ptr<const ExtensionType> self,
                                                          ArrayPtr storage) const = 0;

  std::string ToString() const override { return "extension<" + ExtensionName() + ">"; }
  bool Equals(const DataType& other) const override;

 private:
  DataTypePtr storage_;
};

using ExtensionTypePtr = std::shared_ptr<const ExtensionType>;

// An array of an extension type: the storage array under the extension's type.
class ExtensionArray : public Array {
 public:
  ExtensionArray(ExtensionTypePtr type, ArrayPtr storage)
      : Array(type, storage->length(), storage->validity()), storage_(std::move(storage)) {}
  const ArrayPtr& storage() const { return storage_; }

 private:
  ArrayPtr storage_;
};

// The process-wide registry, by extension name. Registering a name twice
// fails with "extension type \"<name>\" is already registered".
errors::Error RegisterExtensionType(ExtensionTypePtr type);
errors::Error UnregisterExtensionType(std::string_view name);
ExtensionTypePtr GetExtensionType(std::string_view name);

// UUIDs: name "uuid", serialised form "uuid-serialized", storage
// fixed_size_binary[16].
class UUIDType final : public ExtensionType {
 public:
  UUIDType() : ExtensionType(fixed_size_binary(16)) {}

  std::string ExtensionName() const override { return "uuid"; }
  std::string Serialize() const override { return "uuid-serialized"; }
  // Fails with "type identifier did not match: '<form>'" or "invalid
  // storage type for UuidType: <storage type>".
  errors::Result<ExtensionTypePtr> Deserialize(DataTypePtr storage, std::string_view serialized) const override;
  // Any extension type named "uuid"; the storage is not compared.
  bool ExtensionEquals(const ExtensionType& other) const override { return other.ExtensionName() == "uuid"; }
  std::shared_ptr<const ExtensionArray> MakeArray(ExtensionTypePtr self, ArrayPtr storage) const override;
};

class UUIDArray final : public ExtensionArray {
 public:
  UUIDArray(ExtensionTypePtr type, std::shared_ptr<const FixedSizeBinaryArray> storage)
      : ExtensionArray(std::move(type), storage), values_(std::move(storage)) {}

  // The element's bytes.
  std::string_view Value(int64_t i) const { return values_->Value(i); }
  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in lower-case hex; the all-zero
  // UUID when the storage is not 16 bytes wide.
  std::string ValueString(int64_t i) const;

 private:
  std::shared_ptr<const FixedSizeBinaryArray> values_;
};

}  // namespace corvane::lib::arrow

#endif  // CORVANE_LIB_ARROW_EXTENSION_H_
