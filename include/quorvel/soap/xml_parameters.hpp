#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "quorvel/foundation/variable_list.hpp"
#include "quorvel/payload/payload.hpp"

namespace quorvel {

/// The named values of a document, an envelope or a complex type. The methods are thread-safe; `VarList`
/// itself is for one thread at a time.
class XMLParameters : public virtual Object {
 public:
  ParameterList VarList;

  /// The value of a parameter; NIL if there is none. An attachment that is asked for by name comes as
  /// `qvPayload::GetPayload` gives it, or as the parameter's name if the payload has no such part. It stays a
  /// content id in a `qvXMLDocument`, and in a complex type without a payload.
  Value GetVar(VarKey key) const;

  /// The same along a path through complex types, from its element `level` on: `GetVar({"order", "price"})`.
  Value GetVar(std::span<const VarKey> path, std::size_t level = 1) const;
  Value GetVar(std::initializer_list<VarKey> path, std::size_t level = 1) const {
    return GetVar(std::span(path.begin(), path.size()), level);
  }

  /// A copy of the list.
  ParameterList GetVar() const;

  /// The attribute text of a parameter; nothing if it has none, or if there is no such parameter.
  std::optional<std::string> GetVarAttrib(VarKey key) const;

  /// Sets the first parameter of that name, or appends one; NIL removes it. Returns the previous value.
  /// `attrib` is written in place of the type attribute; for `format` see `__SETSOAPPARAM`.
  Value SetVar(VarKey key, Value value, std::optional<std::string> attrib = {},
               std::optional<int> format = {});

  /// Appends a parameter, even a NIL one, and even if there is one of that name.
  void AddVar(std::string_view name, Value value, std::optional<std::string> attrib = {},
              std::optional<int> format = {});

  /// Adds an attachment as `qvPayload::Add` does, and a parameter that refers to it. Returns the content id.
  /// Choose the payload's format first. Without a payload, raises a runtime error and then returns "".
  std::string AddPayload(std::string_view name, Value value, std::optional<int> kind = {},
                         std::optional<std::string_view> mediaType = {}, std::optional<int> typeT = {},
                         std::optional<std::string_view> id = {}, std::string_view options = {},
                         std::optional<std::int64_t> position = {}, std::optional<std::string> attrib = {});

 protected:
  /// A lock that the thread which holds it may take again, in 16 bytes: a parsed document has a structure for
  /// every few bytes of its text, and each holds one.
  class ParameterLock {
   public:
    ParameterLock() = default;
    ParameterLock(const ParameterLock&) = delete;
    ParameterLock& operator=(const ParameterLock&) = delete;

    void lock();
    void unlock();

   private:
    std::atomic<std::uint32_t> state_ = 0;  // 0 free, 1 held, 2 held while others wait
    std::uint32_t depth_ = 0;               // how often its holder has taken it
    std::atomic<std::thread::id> holder_;
  };

  XMLParameters() = default;

  [[nodiscard]] std::unique_lock<ParameterLock> LockParameters() const {
    return std::unique_lock(parameterLock_);
  }

 private:
  /// The payload that holds the attachments; null if there is none.
  virtual std::shared_ptr<qvPayload> Attachments() const = 0;
  /// False if `GetVar` gives the content id of an attachment in place of its content.
  virtual bool ResolvesAttachments() const { return true; }
  /// Runs, under the lock, whenever a method sets or adds a parameter.
  virtual void ParametersChanged() {}

  mutable ParameterLock parameterLock_;
};

}  // namespace quorvel
