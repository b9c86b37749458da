/*
 * Looks up and expands the language key tables, and extracts the printf conversions of a text so
 * that a translation can be checked against the conversions its key expects. AllLanguageKeys
 * flattens lng::kSections into one list. It adds the generated attribute keys after the fixed key
 * of the kSmartAttributes section, and the log parameter keys after the fixed key of kLogSense.
 */
#include "foundation/LanguageKeys.h"

#include <set>

namespace kd {

namespace {

bool IsOneOf(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

const TLanguageSection* FindLanguageSection(std::string_view name) {
  for (const TLanguageSection& s : lng::kSections) {
    // Exact, case-sensitive comparison; the first section of that name is returned.
    if (s.Name == name) return &s;
  }
  return nullptr;
}

std::string SmartAttributeNameKey(int id) {
  return "LNG_SMART_ATTR" + std::to_string(id);
}

std::string SmartAttributeCaptionKey(int id) {
  return SmartAttributeNameKey(id) + "_CAPTION";
}

const TLogParameterKey* FindLogParameterKey(int page, int parameter) {
  for (const TLogParameterKey& e : lng::kLogParameterKeys) {
    // First match wins, so table order decides: page 0x2F code 0 finds its own entry before the
    // 1..0xFFFF range is tried.
    if (e.Page == page && parameter >= e.FirstParameter && parameter <= e.LastParameter) return &e;
  }
  return nullptr;
}

std::string LogParameterCaptionKey(const TLogParameterKey& entry) {
  return std::string(entry.NameKey) + "_CAPT";
}

std::vector<TLanguageEntry> AllLanguageKeys() {
  std::vector<TLanguageEntry> result;
  for (const TLanguageSection& s : lng::kSections) {
    const std::string section(s.Name);
    for (const TLanguageKey& k : s.Keys) {
      result.push_back({section, std::string(k.Key), std::string(k.Placeholders)});
    }
    // Each id adds two entries without placeholders: id 5 gives LNG_SMART_ATTR5 and
    // LNG_SMART_ATTR5_CAPTION.
    if (s.Name == lng::kSmartAttributes) {
      for (int id : lng::kSmartAttributeIds) {
        result.push_back({section, SmartAttributeNameKey(id), {}});
        result.push_back({section, SmartAttributeCaptionKey(id), {}});
      }
    } else if (s.Name == lng::kLogSense) {
      std::set<std::string_view> seen;
      for (const TLogParameterKey& e : lng::kLogParameterKeys) {
        // Entries sharing a name key are listed once, by the first of them, so a name and its
        // _CAPT key never repeat.
        if (!seen.insert(e.NameKey).second) continue;
        result.push_back({section, std::string(e.NameKey),
                          e.Formatted ? std::string(lng::kLogParameterPlaceholders) : ""});
        result.push_back({section, LogParameterCaptionKey(e), {}});
      }
    }
  }
  return result;
}

std::optional<std::string> PrintfConversions(std::string_view text) {
  std::string result;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      ++i;
      continue;
    }
    ++i;
    // "%%" is skipped without adding anything, so "100%%" gives an empty string, not nullopt.
    if (i < text.size() && text[i] == '%') {
      ++i;
      continue;
    }
    while (i < text.size() && IsOneOf(text[i], "-+ #0")) ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && IsDigit(text[i])) ++i;
    }
    // Length modifier: hh, h, ll, l, j, z, t, L.
    std::string length;
    if (i < text.size() && IsOneOf(text[i], "hljztL")) {
      length += text[i++];
      // Only h and l may double: "%lld" keeps "ll", while "%Lf" keeps "L" and "%jd" keeps "j".
      if (i < text.size() && (length == "h" || length == "l") && text[i] == length[0]) {
        length += text[i++];
      }
    }
    // "%n" writes through an argument, "*" and "$" take arguments the caller does not pass.
    if (i >= text.size() || !IsOneOf(text[i], "diouxXfFeEgGaAcsp")) return std::nullopt;
    result += '%';
    result += length;
    // Flags, width and precision are dropped here: "%-5s at %3.1f%%" yields "%s%f".
    result += text[i++];
  }
  return result;
}

bool MatchesPlaceholders(std::string_view text, std::string_view placeholders) {
  const std::optional<std::string> have = PrintfConversions(text);
  const std::optional<std::string> want = PrintfConversions(placeholders);
  // A nullopt on either side never matches. Length modifiers count too, so "%ld" does not match
  // "%d".
  return have && want && *have == *want;
}

}  // namespace kd
