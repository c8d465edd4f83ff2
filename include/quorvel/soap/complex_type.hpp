#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/host/class.hpp"
#include "quorvel/host/serialize.hpp"
#include "quorvel/soap/xml_parameters.hpp"

namespace quorvel {

/// A structure: the value of an element with child elements. Changing it does not refresh the cached text of
/// a document that holds it.
///
/// `Var2Bin` can write it, so a session can keep one; the payload and the formats of its members stay behind.
class qvComplexType : public XMLParameters, public DataObject {
 public:
  /// Takes the arguments of `Reset`.
  explicit qvComplexType(std::optional<std::string_view> name = {}, std::string_view attrib = {},
                         std::shared_ptr<qvPayload> payload = {});

  std::string Name;    ///< The name of its element when it is an item of an array.
  std::string Attrib;  ///< The attribute text of its element, in place of that of the parameter.
  /// Holds the attachments of its members: usually the document's. It is owned, so do not also make the
  /// structure a part of it.
  std::shared_ptr<qvPayload> Payload;
  Value Cargo;  ///< Free for the application.

  /// Removes all members. The name is "Struct" unless one is given. Thread-safe.
  qvComplexType& Reset(std::optional<std::string_view> name = {}, std::string_view attrib = {},
                       std::shared_ptr<qvPayload> payload = {});

  std::string_view DataClassName() const override;
  Value Save() const override;

 private:
  std::shared_ptr<qvPayload> Attachments() const override { return Payload; }
};

inline Class<qvComplexType> QVCOMPLEXTYPE() { return ClassOf<qvComplexType>(); }

}  // namespace quorvel
