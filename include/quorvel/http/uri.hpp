#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/foundation/variable_list.hpp"
#include "quorvel/host/class.hpp"

namespace quorvel {

/// A URI in its components, each in escaped ("e") and unescaped ("d") form. `Reset`, `Query`, `GetVar` and
/// `SetVar` may be called from several threads at once; the rest is for one thread at a time.
class qvURI : public virtual Object {
 public:
  qvURI() = default;
  explicit qvURI(std::string_view uri, bool encoded = true) { Parse(uri, encoded); }

  /// Replaces every component. With `encoded` the text is taken as escaped, and its blanks are dropped;
  /// without, as plain text, but for the query. Any text is accepted.
  qvURI& Parse(std::string_view uri, bool encoded = true);
  /// Empties every component.
  qvURI& Reset();

  /// The escaped URI; if `relative`, from the path on.
  std::string AsString(bool relative = false);

  // Each setter returns the new value, as the getter would.

  /// In lower case. Setting a text that is no scheme name leaves it empty.
  const std::string& Scheme() const { return dScheme; }
  const std::string& Scheme(std::string_view scheme);

  /// User information, host and port; unescaped.
  const std::string& Authority() const { return dAuthority; }
  const std::string& Authority(std::string_view authority);

  /// Unescaped. The setter trims blanks.
  const std::string& Path() const { return dPath; }
  const std::string& Path(std::string_view path);

  /// The path as it is written. The setter keeps the escapes as they are: "%2F" does not become "/".
  const std::string& EscapedPath() const { return ePath; }
  const std::string& EscapedPath(std::string_view path);

  /// Unescaped, without "#".
  const std::string& Fragment() const { return dFragment; }
  const std::string& Fragment(std::string_view fragment);

  /// Escaped, without "?". The setter replaces `VarList`.
  std::string Query();
  std::string Query(std::string_view query);

  /// A query variable, or all of them.
  std::optional<std::string> GetVar(VarKey key) const;
  VariableList GetVar() const;
  /// Stores the text of `value`; NIL removes the variable. Returns the previous value.
  std::optional<std::string> SetVar(VarKey key, Value value);
  /// Replaces all query variables, and returns the previous ones.
  VariableList SetVar(VariableList variables);

  std::string eAuthority;
  std::string ePath;
  std::string eFragment;
  bool isEncoded = true;  ///< `eQuery` is up to date with `VarList`.
  std::string dScheme;
  std::string dAuthority;
  std::string dPath;
  std::string eQuery;
  std::string dFragment;
  VariableList VarList;     ///< The query variables, decoded.
  bool isAbsolute = false;  ///< There is a scheme.
  bool isQuery = false;     ///< The parsed text had a "?", be it with nothing behind it.

 private:
  friend class qvHTTPRequest;  // which reads a request's target, whose "//" begins a path

  /// Sets the authority, if `rest` begins with two slashes, and then the path, query and fragment. Resets
  /// nothing first.
  void ParseComponents(std::string_view rest, bool encoded);
  /// Sets the path, query and fragment from `rest`, which has no authority: "//a" is a path. Resets nothing
  /// first.
  void ParsePathOnwards(std::string_view rest, bool encoded);

  mutable std::mutex mutex_;
};

inline Class<qvURI> QVURI() { return ClassOf<qvURI>(); }

}  // namespace quorvel
