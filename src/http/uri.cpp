/*
 * Splits a URL into scheme, authority, path, query and fragment, and joins them again. Authority,
 * path and fragment are held both escaped and plain, and SetComponent writes the two together so
 * that they agree; AsString uses the escaped forms. The query is held as text and as a list of
 * variables: changing a variable only clears isEncoded, and the text is rebuilt when Query() next
 * reads it. mutex_ guards this pair and its flag, while the setters of the other components take
 * no lock.
 */
#include "quorvel/http/uri.hpp"

#include <algorithm>
#include <utility>

#include "quorvel/foundation/url_encoding.hpp"
#include "quorvel/host/text.hpp"

#include "http/recycle.hpp"
#include "http/url_parts.hpp"

namespace quorvel {
namespace {

using detail::IsSchemeName;
using detail::safeInPath;

constexpr std::string_view safeInAuthority = "$,;:@&=+";

// Sets both forms of a component from one of them. `given` may point into either.
void SetComponent(std::string& escaped, std::string& plain, std::string_view given, bool encoded,
                  std::string_view alsoSafe = {}) {
  // In both branches `given` is copied before the other string is overwritten, and that one is
  // derived from the copy. Deriving first could destroy the text that `given` views.
  if (encoded) {
    escaped = given;
    plain = QVUNESCAPE(escaped);
  } else {
    plain = given;
    escaped = QVESCAPE(plain, alsoSafe);
  }
}

// Takes the authority, with its two slashes, off the front of `rest`.
std::string_view TakeAuthority(std::string_view& rest) {
  if (!rest.starts_with("//") && !rest.starts_with("\\\\")) return {};
  rest.remove_prefix(2);
  std::size_t end = rest.find_first_of("/?#");
  // A backslash ends the authority only if none of the three marks does: "\\host\share" gives the
  // authority "host" and leaves "\share" as the path.
  if (end == std::string_view::npos) end = rest.find('\\');
  return text::Take(rest, end);
}

}  // namespace

qvURI& qvURI::Parse(std::string_view uri, bool encoded) {
  std::string copy(encoded ? uri : text::Trim(uri));  // `uri` may point into a component
  if (encoded) std::erase(copy, ' ');
  // Must come after the copy, since it clears the strings that `uri` may point into. It also makes
  // the URL relative, which stands if there is no colon.
  Reset();

  const auto [scheme, afterScheme, hasColon] = text::Cut(copy, ":");
  // Scheme() decides whether the colon ended a scheme. In "/a:b" the part "/a" cannot be one, so
  // isAbsolute stays false and the whole text is parsed as a path.
  if (hasColon) Scheme(scheme);
  ParseComponents(isAbsolute ? afterScheme : copy, encoded);
  return *this;
}

void qvURI::ParseComponents(std::string_view rest, bool encoded) {
  if (const std::string_view authority = TakeAuthority(rest); !authority.empty()) {
    SetComponent(eAuthority, dAuthority, authority, encoded, safeInAuthority);
  }
  ParsePathOnwards(rest, encoded);
}

void qvURI::ParsePathOnwards(std::string_view rest, bool encoded) {
  // The fragment goes first because a "?" behind "#" belongs to it: "/a#b?c" has the path "/a",
  // the fragment "b?c" and no query.
  const auto [resource, fragment, hasFragment] = text::Cut(rest, "#");
  const auto [path, query, hasQuery] = text::Cut(resource, "?");
  SetComponent(ePath, dPath, path, encoded, safeInPath);
  // Remembers a "?" with nothing behind it, so that AsString gives "/a?" back unchanged.
  isQuery = hasQuery;
  if (!query.empty()) Query(query);
  if (hasFragment) SetComponent(eFragment, dFragment, fragment, encoded);
}

qvURI& qvURI::Reset() {
  const std::lock_guard lock(mutex_);
  detail::Recycle(eAuthority, ePath, eFragment, dScheme, dAuthority, dPath, eQuery, dFragment, VarList);
  isAbsolute = false;
  isQuery = false;
  // The empty text and the empty list agree, so there is nothing to rebuild.
  isEncoded = true;
  return *this;
}

std::string qvURI::AsString(bool relative) {
  std::string uri;
  if (!relative && !dScheme.empty()) uri.append(dScheme).append(":");
  if (!relative && !eAuthority.empty()) {
    uri.append("//").append(eAuthority);
    // Without the slash, the authority "host" and the path "a" would run together as "hosta".
    if (!ePath.empty() && !ePath.starts_with('/')) uri += '/';
  }
  uri += ePath;
  // A query made from variables is written even if the parsed URL had no "?".
  if (const std::string query = Query(); isQuery || !query.empty()) uri.append("?").append(query);
  if (!eFragment.empty()) uri.append("#").append(eFragment);
  return uri;
}

const std::string& qvURI::Scheme(std::string_view scheme) {
  scheme = text::Trim(scheme);
  // Accepts "HTTP:" as well as "http". A name that cannot be a scheme clears the scheme and makes
  // the URL relative.
  if (scheme.ends_with(':')) scheme.remove_suffix(1);
  isAbsolute = IsSchemeName(scheme);
  dScheme = isAbsolute ? text::Lower(scheme) : "";
  return dScheme;
}

const std::string& qvURI::Authority(std::string_view authority) {
  SetComponent(eAuthority, dAuthority, authority, false, safeInAuthority);
  return dAuthority;
}

const std::string& qvURI::Path(std::string_view path) {
  SetComponent(ePath, dPath, text::Trim(path), false, safeInPath);
  return dPath;
}

const std::string& qvURI::EscapedPath(std::string_view path) {
  SetComponent(ePath, dPath, path, true);
  return ePath;
}

const std::string& qvURI::Fragment(std::string_view fragment) {
  SetComponent(eFragment, dFragment, fragment, false);
  return dFragment;
}

std::string qvURI::Query() {
  const std::lock_guard lock(mutex_);
  // Encodes at most once for each run of changes; later calls return the kept text.
  if (!std::exchange(isEncoded, true)) eQuery = QVURLENCODE(VarList);
  return eQuery;
}

std::string qvURI::Query(std::string_view query) {
  const std::lock_guard lock(mutex_);
  // The text is kept just as given, not encoded anew from the list, until a variable changes.
  isEncoded = true;
  eQuery = query;
  VarList = QVURLDECODE(eQuery);
  return eQuery;
}

std::optional<std::string> qvURI::GetVar(VarKey key) const {
  const std::lock_guard lock(mutex_);
  return OptionalText(__GETVAR(VarList, key));
}

VariableList qvURI::GetVar() const {
  const std::lock_guard lock(mutex_);
  return VarList;
}

std::optional<std::string> qvURI::SetVar(VarKey key, Value value) {
  const std::lock_guard lock(mutex_);
  // Cleared under the same lock as the change, so no other thread can read the old text as current
  // in between.
  isEncoded = false;
  return OptionalText(__SETVAR(VarList, key, std::move(value), true));
}

VariableList qvURI::SetVar(VariableList variables) {
  const std::lock_guard lock(mutex_);
  isEncoded = false;
  return std::exchange(VarList, std::move(variables));
}

}  // namespace quorvel
